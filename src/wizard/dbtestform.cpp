#include "dbtestform.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "blockingcall.h"
#include "busycursor.h"
#include "cp1250.h"
#include "dialogfont.h"
#include "errordisplay.h"
#include "msgdialog.h"
#include "odbc_connection.h"
#include "programresources.h"
#include "ui_dbtestform.h"
#include "waitdialog.h"

using namespace velmar;

namespace {

constexpr QSize kClientSize{532, 353};
constexpr int kIconSize = 32;

// The window's "MS Sans Serif" at its usual 8 points: the dialogs' face at
// 11 pixels.
QFont WindowFont() {
    QFont font = DialogFont();
    font.setPixelSize(11);
    return font;
}

// The side texts' lines were laid out for the narrow bitmap face; the
// condensed cut of the same family at its size keeps each to one line in 124
// pixels.
QFont SideTextFont() {
    QFont font = WindowFont();
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(10);
    return font;
}

// "Lucida Console" with the Central European letters.
QFont LogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    return font;
}

// A password field that shows "*" for every character.
class TStarPasswordStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

template <class Form>
auto Guarded(Form* form, void (Form::*handler)()) {
    return [form, handler] { RunGuarded([&] { (form->*handler)(); }); };
}

}  // namespace

TDbTestForm::TDbTestForm(std::unique_ptr<Connection> connection, QWidget* parent)
    // The program's main window with a dialog's border: fixed size, close box only.
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TDbTestForm>()),
      MSConn_(connection ? std::move(connection) : std::make_unique<OdbcConnection>()),
      gate_(this) {
    ui->setupUi(this);
    SetupLook();
    BindHandlers();
    FormCreate();
}

TDbTestForm::~TDbTestForm() {
    BeginShutdown();
    // A statement may start just after the first cancel: keep cancelling
    // until the runner has gone.
    std::atomic<bool> joined{false};
    std::thread canceller([this, &joined] {
        while (!joined) {
            MSConn_->Cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    TestThread_.reset();
    joined = true;
    canceller.join();
}

void TDbTestForm::SetupLook() {
    ApplyProgramIcon(this);
    setFont(WindowFont());
    setFixedSize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    for (auto* memo : findChildren<QPlainTextEdit*>()) {
        if (!memo->property("sideText").toBool()) continue;
        memo->setFont(SideTextFont());
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->document()->setDocumentMargin(2);
    }
    ui->Debug->setFont(LogFont());

    // One default button per page; QDialog keeps a single one, so it follows
    // the page shown.
    connect(ui->Pages, &QStackedWidget::currentChanged, this, [this] {
        for (auto* button : ui->Pages->currentWidget()->findChildren<QPushButton*>())
            if (button->property("pageDefault").toBool()) button->setDefault(true);
    });
    for (auto* button : ui->Pages->widget(TSConnection)->findChildren<QPushButton*>())
        if (button->property("pageDefault").toBool()) button->setDefault(true);

    const QIcon cancelPicture = style()->standardIcon(QStyle::SP_DialogCancelButton);
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->property("cancel").toBool())
            button->setIcon(cancelPicture);
        else if (const QString picture = button->property("picture").toString(); !picture.isEmpty())
            button->setIcon(ButtonPicture(picture));
    }

    auto* passwordStyle = new TStarPasswordStyle;
    passwordStyle->setParent(this);
    ui->DSPassword->setStyle(passwordStyle);

    QHeaderView* header = ui->Datas->header();
    header->setSectionsMovable(false);
    header->resizeSection(0, 110);
    header->resizeSection(1, 160);
    header->resizeSection(2, 80);
    // The name gets the width the three columns leave over (at least its
    // 110 pixels), so that longer names are not cut short.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The selection stays visible when the list has no focus.
    QPalette palette = ui->Datas->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    ui->Datas->setPalette(palette);
}

void TDbTestForm::BindHandlers() {
    for (QPushButton* close : {ui->DSNClose, ui->ConfClose, ui->Close3, ui->Cancel4})
        connect(close, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(ui->DSNConnect, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNConnectClick));
    connect(ui->Datas, &QTreeWidget::itemDoubleClicked, this,
            Guarded(this, &TDbTestForm::DSNConnectClick));
    connect(ui->Datas, &QTreeWidget::itemSelectionChanged, this,
            Guarded(this, &TDbTestForm::DatasSelectItem));
    connect(ui->DSNCreate, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNCreateClick));
    connect(ui->DSNEdit, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::DSNEditClick));
    connect(ui->DSNDelete, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNDeleteClick));
    connect(ui->DSNManager, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNManagerClick));

    for (QPushButton* back : {ui->ConfPrev, ui->Back3})
        connect(back, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::ZpetClick));
    connect(ui->DSUser, &QLineEdit::textChanged, this, Guarded(this, &TDbTestForm::DSUserChange));
    connect(ui->DSPassword, &QLineEdit::textChanged, this,
            Guarded(this, &TDbTestForm::DSUserChange));
    for (QRadioButton* radio :
         {ui->DSMySQL, ui->DSMsSQL, ui->DSPgSQL, ui->CPAuto, ui->CP1250, ui->CPUTF8})
        connect(radio, &QRadioButton::clicked, this, Guarded(this, &TDbTestForm::DSUserChange));
    connect(ui->ConfNext, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::ConfNextClick));

    connect(ui->CreateTable, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::CreateTableClick));
    connect(ui->DropTable, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DropTableClick));
    connect(ui->Insert, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::InsertClick));
    connect(ui->Delete, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::DeleteClick));
    connect(ui->Select, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::SelectClick));
    for (QPushButton* run : {ui->RunBtn, ui->RerunBtn})
        connect(run, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::RunBtnClick));

    connect(ui->StopBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::StopBtnClick));
    connect(ui->Back4, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::Back4Click));
}

void TDbTestForm::FormCreate() {
    ui->Pages->setCurrentIndex(TSConnection);

    const auto icon = [this](QStyle::StandardPixmap which) {
        return style()->standardIcon(which).pixmap(QSize(kIconSize, kIconSize),
                                                   devicePixelRatioF());
    };
    ui->IconErr->setPixmap(icon(QStyle::SP_MessageBoxCritical));
    ui->IconQ->setPixmap(icon(QStyle::SP_MessageBoxQuestion));
    ui->IconOK->setPixmap(icon(QStyle::SP_MessageBoxInformation));

    RunGuarded([this] { RefreshDataSources(); });

    TestThread_ = std::make_unique<TDbTestThread>(
        [this](const std::function<void()>& call) { gate_.Call(call); });
    TestThread_->Connection = MSConn_.get();
    TestThread_->StopRequested = false;
    TestThread_->OnTestStart = [this](std::int32_t stepCount) { TestThreadStart(stepCount); };
    TestThread_->OnTestMessage = [this](const std::string& text, std::int32_t step) {
        TestThreadMessage(text, step);
    };
    TestThread_->OnTestDone = [this](bool failed, const std::string& text) {
        TestThreadDone(failed, text);
    };
}

void TDbTestForm::closeEvent(QCloseEvent* event) {
    // Never asks, also during a run: the runner is stopped and released.
    BeginShutdown();
    event->accept();
}

void TDbTestForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc presses the page's "&Konec" while it is enabled, nothing else.
        if (QPushButton* cancel = CancelButtonOfPage(); cancel && cancel->isEnabled())
            cancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QPushButton* TDbTestForm::CancelButtonOfPage() const {
    for (auto* button : ui->Pages->currentWidget()->findChildren<QPushButton*>())
        if (button->property("cancel").toBool()) return button;
    return nullptr;
}

void TDbTestForm::BeginShutdown() {
    if (gate_.IsShut()) return;
    gate_.Shut();
    if (TestThread_) {
        TestThread_->StopRequested = true;
        TestThread_->Terminate();
    }
    MSConn_->Cancel();
    if (runCursor_) {
        QGuiApplication::restoreOverrideCursor();
        runCursor_ = false;
    }
}

void TDbTestForm::CloseBtnClick() {
    close();
}

void TDbTestForm::DSNConnectClick() {
    const QList<QTreeWidgetItem*> selected = ui->Datas->selectedItems();
    if (selected.isEmpty()) return;
    SelectedDsn_ = selected.first()->data(0, Qt::UserRole).toByteArray().toStdString();
    ui->Pages->setCurrentIndex(TSLogin);
    UpdateLoginControls();
    ui->DSUser->setFocus();
}

void TDbTestForm::DatasSelectItem() {
    UpdateDataSourceButtons();
}

void TDbTestForm::ZpetClick() {
    RefreshDataSources();
    ui->Pages->setCurrentIndex(TSConnection);
}

void TDbTestForm::DSUserChange() {
    UpdateLoginControls();
}

void TDbTestForm::UpdateLoginControls() {
    const bool serverChosen =
        ui->DSMySQL->isChecked() || ui->DSMsSQL->isChecked() || ui->DSPgSQL->isChecked();
    ui->ConfNext->setEnabled(!ui->DSUser->text().isEmpty() && serverChosen);
    const bool mysql = ui->DSMySQL->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->CodePage, ui->CPAuto, ui->CP1250, ui->CPUTF8})
        w->setEnabled(mysql);
}

ServerKind TDbTestForm::SelectedServerKind() const {
    if (ui->DSMsSQL->isChecked()) return MSSQL7;
    if (ui->DSMySQL->isChecked()) return MYSQL4;
    if (ui->DSPgSQL->isChecked()) return PGSQL8;
    return UNKNOWN;
}

void TDbTestForm::ConfNextClick() {
    TBusyCursor busy;
    // Destroyed before `busy`: the wait dialog goes first, then the cursor.
    struct WaitDialogCleanup {
        ~WaitDialogCleanup() { HideWait(); }
    } waitCleanup;

    MSConn_->Close();
    flags_ = {};
    ShowWait(QStringLiteral("Probíhá připojení k databázi"), 0);

    LoginRequest request;
    request.dsn = SelectedDsn_;
    request.user = ui->DSUser->text().toUtf8().toStdString();
    request.password = ui->DSPassword->text().toUtf8().toStdString();
    request.serverKind = ui->DSMySQL->isChecked() ? MYSQL4 : SelectedServerKind();
    request.charset = ui->CP1250->isChecked()   ? CharsetChoice::Cp1250
                      : ui->CPUTF8->isChecked() ? CharsetChoice::Utf8
                                                : CharsetChoice::Auto;

    // The connect blocks; off the GUI thread the wait dialog's clock keeps
    // moving. The warning has to wait for the GUI thread.
    std::optional<std::string> warning;
    RunBlocking([&] {
        ConnectDatabase(*MSConn_, request, flags_,
                        [&warning](const std::string& text) { warning = text; });
    });
    if (warning) WarningDlg(DisplayText(*warning));

    ui->Pages->setCurrentIndex(TSTest);
}

void TDbTestForm::RunBtnClick() {
    if (!ConfirmDlg(QStringLiteral("Test vymaže tabulku 'velmar4_test'. Ostatní tabulky v "
                                   "databázi zůstanou zachovány. Chcete pokračovat?")))
        return;
    ui->Debug->clear();
    ui->Back4->setEnabled(false);
    ui->Cancel4->setEnabled(false);
    ui->RerunBtn->setEnabled(false);
    ui->ProgressBox->hide();
    ui->SuccessBox->hide();
    ui->FailedBox->hide();
    ui->Pages->setCurrentIndex(TSAuto);

    if (const ServerKind kind = SelectedServerKind(); kind != UNKNOWN)
        TestThread_->ServerKind = kind;
    TestThread_->UseCp1250 = flags_.UseCp1250;
    TestThread_->UseUtf8 = flags_.UseUtf8;
    TestThread_->Resume();
}

void TDbTestForm::StopBtnClick() {
    TestThread_->StopRequested = true;
}

void TDbTestForm::Back4Click() {
    ui->Pages->setCurrentIndex(TSTest);
}

void TDbTestForm::TestThreadStart(std::int32_t stepCount) {
    // Below the range's minimum of 1: the bar shows empty.
    ui->ProgressBar->reset();
    ui->ProgressBar->setMaximum(stepCount);
    if (!runCursor_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        runCursor_ = true;
    }
    ui->ProgressBox->show();
}

void TDbTestForm::TestThreadMessage(const std::string& text, std::int32_t step) {
    ui->ProgressBar->setValue(step);
    ui->Debug->appendPlainText(DisplayText(text));
}

void TDbTestForm::TestThreadDone(bool failed, const std::string& text) {
    if (runCursor_) {
        QGuiApplication::restoreOverrideCursor();
        runCursor_ = false;
    }
    ui->ProgressBox->hide();
    ui->Back4->setEnabled(true);
    ui->Cancel4->setEnabled(true);
    ui->RerunBtn->setEnabled(true);
    ui->SuccessBox->setVisible(!failed);
    ui->FailedBox->setVisible(failed);
    const QString shown = DisplayText(text);
    ui->Uspech->setText(shown);
    ui->Chyba->setText(shown);
}

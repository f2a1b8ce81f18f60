#include "wizard/dbtestform.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "autotest/remedies.h"
#include "connection/odbc_connection.h"
#include "dialogs/blockingcall.h"
#include "dialogs/dialogfont.h"
#include "dialogs/msgdialog.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "platform/platform.h"
#include "ui_autopage.h"
#include "ui_dbtestform.h"
#include "ui_loginpage.h"
#include "ui_testpage.h"
#include "utils/cp1250.h"
#include "wizard/busycursor.h"
#include "wizard/errordisplay.h"

namespace velmar {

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

// A message box picture of the style, at the size of the window's icons.
QPixmap MessageIcon(const QWidget* window, QStyle::StandardPixmap which) {
    return window->style()->standardIcon(which).pixmap(QSize(kIconSize, kIconSize),
                                                       window->devicePixelRatioF());
}

template <class Form>
auto Guarded(Form* form, void (Form::*handler)()) {
    return [form, handler] { RunGuarded([&] { (form->*handler)(); }); };
}

}  // namespace

TDbTestForm::TDbTestForm(std::unique_ptr<Connection> connection, QWidget* parent)
    // The program's main window with a dialog's border: fixed size, close box only.
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TDbTestForm>()),
      MSConn_(connection ? std::move(connection)
                         : std::make_unique<OdbcConnection>(TimeoutsFromEnvironment())),
      gate_(this) {
    // Before the widgets are made: each then starts with it instead of being
    // told of the change afterwards.
    setFont(WindowFont());
    ui_->setupUi(this);
    SetupLook();
    BindHandlers();
    FormCreate();
}

TDbTestForm::~TDbTestForm() {
    // The cancel holds for good: the run's statements end at once or are
    // given up, and the runner can be joined before the connection goes.
    BeginShutdown();
    TestThread_.reset();
}

void TDbTestForm::SetupLook() {
    ApplyProgramIcon(this);
    setFixedSize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // One default button per page; QDialog keeps a single one, so it follows
    // the page shown.
    connect(ui_->Pages, &QStackedWidget::currentChanged, this, [this] {
        for (auto* button : ui_->Pages->currentWidget()->findChildren<QPushButton*>())
            if (button->property("pageDefault").toBool()) button->setDefault(true);
    });
    for (auto* button : ui_->Pages->widget(TSConnection)->findChildren<QPushButton*>())
        if (button->property("pageDefault").toBool()) button->setDefault(true);

    SetupPageLook(ui_->Pages->widget(TSConnection));

    QHeaderView* header = ui_->Datas->header();
    header->setSectionsMovable(false);
    header->resizeSection(0, 110);
    header->resizeSection(1, 160);
    header->resizeSection(2, 80);
    // The name gets the width the three columns leave over (at least its
    // 110 pixels), so that longer names are not cut short.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The selection stays visible when the list has no focus.
    QPalette palette = ui_->Datas->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    ui_->Datas->setPalette(palette);
}

void TDbTestForm::SetupPageLook(QWidget* page) {
    for (auto* memo : page->findChildren<QPlainTextEdit*>()) {
        if (!memo->property("sideText").toBool()) continue;
        memo->setFont(SideTextFont());
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->document()->setDocumentMargin(2);
    }
    ApplyButtonPictures(page);
}

void TDbTestForm::BindHandlers() {
    connect(ui_->DSNClose, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(ui_->DSNConnect, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNConnectClick));
    connect(ui_->Datas, &QTreeWidget::itemDoubleClicked, this,
            Guarded(this, &TDbTestForm::DSNConnectClick));
    connect(ui_->Datas, &QTreeWidget::itemSelectionChanged, this,
            Guarded(this, &TDbTestForm::DatasSelectItem));
    connect(ui_->DSNCreate, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNCreateClick));
    connect(ui_->DSNEdit, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::DSNEditClick));
    connect(ui_->DSNDelete, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNDeleteClick));
    connect(ui_->DSNManager, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DSNManagerClick));
}

QWidget* TDbTestForm::PageWidget(int page) {
    if (page > TSConnection) EnsurePages(static_cast<Page>(std::min(page, int(TSAuto))));
    return ui_->Pages->widget(page);
}

void TDbTestForm::ShowPage(Page page) {
    EnsurePages(page);
    ui_->Pages->setCurrentIndex(page);
}

Ui::TLoginPage& TDbTestForm::LoginPage() const {
    const_cast<TDbTestForm*>(this)->EnsurePages(TSLogin);
    return *loginPage_;
}

Ui::TTestPage& TDbTestForm::TestPage() const {
    const_cast<TDbTestForm*>(this)->EnsurePages(TSTest);
    return *testPage_;
}

Ui::TAutoPage& TDbTestForm::AutoPage() const {
    const_cast<TDbTestForm*>(this)->EnsurePages(TSAuto);
    return *autoPage_;
}

void TDbTestForm::EnsurePages(Page last) {
    // In page order, as if built with the window: the widgets join the focus
    // chain in the order they are created, and where focus goes when a page
    // is left depends on that order.
    bool built = false;
    if (last >= TSLogin && !loginPage_) {
        BuildLoginPage();
        built = true;
    }
    if (last >= TSTest && !testPage_) {
        BuildTestPage();
        built = true;
    }
    if (last >= TSAuto && !autoPage_) {
        BuildAutoPage();
        built = true;
    }
    if (!built) return;
    // Tab runs through the pages as one chain (each page shows only its
    // own part of it).
    std::vector<QWidget*> chain{ui_->DSNCreate, ui_->DSNEdit,    ui_->DSNDelete, ui_->DSNManager,
                                ui_->Datas,     ui_->DSNConnect, ui_->DSNClose};
    if (const auto& p = loginPage_)
        chain.insert(chain.end(),
                     {p->DSUser, p->DSPassword, p->DSMySQL, p->DSMsSQL, p->DSPgSQL, p->CPAuto,
                      p->CP1250, p->CPUTF8, p->ConfNext, p->ConfPrev, p->ConfClose});
    if (const auto& p = testPage_)
        chain.insert(chain.end(),
                     {p->Table1, p->Field1, p->CreateTable, p->DropTable, p->Table2, p->Field2,
                      p->Value2, p->Insert, p->Delete, p->Select, p->RunBtn, p->Back3, p->Close3});
    if (const auto& p = autoPage_)
        chain.insert(chain.end(), {p->Debug, p->Chyba, p->Napoveda, p->StopBtn, p->Back4,
                                   p->RerunBtn, p->Cancel4, p->ReportBtn});
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TDbTestForm::BuildLoginPage() {
    auto page = std::make_unique<Ui::TLoginPage>();
    page->setupUi(ui_->Pages->widget(TSLogin));
    SetupPageLook(ui_->Pages->widget(TSLogin));
    page->IconQ->setPixmap(MessageIcon(this, QStyle::SP_MessageBoxQuestion));
    auto* passwordStyle = new TStarPasswordStyle;
    passwordStyle->setParent(this);
    page->DSPassword->setStyle(passwordStyle);

    connect(page->ConfClose, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(page->ConfPrev, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::ZpetClick));
    connect(page->DSUser, &QLineEdit::textChanged, this, Guarded(this, &TDbTestForm::DSUserChange));
    connect(page->DSPassword, &QLineEdit::textChanged, this,
            Guarded(this, &TDbTestForm::DSUserChange));
    for (QRadioButton* radio :
         {page->DSMySQL, page->DSMsSQL, page->DSPgSQL, page->CPAuto, page->CP1250, page->CPUTF8})
        connect(radio, &QRadioButton::clicked, this, Guarded(this, &TDbTestForm::DSUserChange));
    connect(page->ConfNext, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::ConfNextClick));
    loginPage_ = std::move(page);
}

void TDbTestForm::BuildTestPage() {
    auto page = std::make_unique<Ui::TTestPage>();
    page->setupUi(ui_->Pages->widget(TSTest));
    SetupPageLook(ui_->Pages->widget(TSTest));

    connect(page->Close3, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(page->Back3, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::ZpetClick));
    connect(page->CreateTable, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::CreateTableClick));
    connect(page->DropTable, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::DropTableClick));
    connect(page->Insert, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::InsertClick));
    connect(page->Delete, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::DeleteClick));
    connect(page->Select, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::SelectClick));
    connect(page->RunBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::RunBtnClick));
    testPage_ = std::move(page);
}

void TDbTestForm::BuildAutoPage() {
    auto page = std::make_unique<Ui::TAutoPage>();
    page->setupUi(ui_->Pages->widget(TSAuto));
    SetupPageLook(ui_->Pages->widget(TSAuto));
    page->Debug->setFont(LogFont());
    page->IconErr->setPixmap(MessageIcon(this, QStyle::SP_MessageBoxCritical));
    page->IconOK->setPixmap(MessageIcon(this, QStyle::SP_MessageBoxInformation));
    logRect_ = page->Debug->geometry();
    failedBoxRect_ = page->FailedBox->geometry();
    verdictRect_ = page->ChybaScroll->geometry();
    // The scroll area paints what it holds in the window's colour; the
    // verdict is on the box's own, like the remedy under it.
    page->ChybaScroll->viewport()->setAutoFillBackground(false);
    page->Chyba->setAutoFillBackground(false);

    connect(page->Cancel4, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::CloseBtnClick));
    connect(page->RerunBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::RunBtnClick));
    connect(page->StopBtn, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::StopBtnClick));
    connect(page->Back4, &QPushButton::clicked, this, Guarded(this, &TDbTestForm::Back4Click));
    connect(page->ReportBtn, &QPushButton::clicked, this,
            Guarded(this, &TDbTestForm::ReportBtnClick));
    autoPage_ = std::move(page);
    ShowRemedy(std::nullopt);
}

void TDbTestForm::FormCreate() {
    ui_->Pages->setCurrentIndex(TSConnection);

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
    for (auto* button : ui_->Pages->currentWidget()->findChildren<QPushButton*>())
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

void TDbTestForm::DatasSelectItem() {
    UpdateDataSourceButtons();
}

void TDbTestForm::ZpetClick() {
    RefreshDataSources();
    ShowPage(TSConnection);
}

void TDbTestForm::DSUserChange() {
    UpdateLoginControls();
}

void TDbTestForm::UpdateLoginControls() {
    const bool serverChosen = LoginPage().DSMySQL->isChecked() ||
                              LoginPage().DSMsSQL->isChecked() || LoginPage().DSPgSQL->isChecked();
    LoginPage().ConfNext->setEnabled(!LoginPage().DSUser->text().isEmpty() && serverChosen);
    const bool mysql = LoginPage().DSMySQL->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LoginPage().CodePage, LoginPage().CPAuto,
                                                      LoginPage().CP1250, LoginPage().CPUTF8})
        w->setEnabled(mysql);
}

ServerKind TDbTestForm::SelectedServerKind() const {
    if (LoginPage().DSMsSQL->isChecked()) return MSSQL7;
    if (LoginPage().DSMySQL->isChecked()) return MYSQL4;
    if (LoginPage().DSPgSQL->isChecked()) return PGSQL8;
    return UNKNOWN;
}

void TDbTestForm::ConfNextClick() {
    Connect();
    ShowPage(TSTest);
}

void TDbTestForm::Connect() {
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
    request.user = LoginPage().DSUser->text().toUtf8().toStdString();
    request.password = LoginPage().DSPassword->text().toUtf8().toStdString();
    request.serverKind = LoginPage().DSMySQL->isChecked() ? MYSQL4 : SelectedServerKind();
    request.charset = LoginPage().CP1250->isChecked()   ? CharsetChoice::Cp1250
                      : LoginPage().CPUTF8->isChecked() ? CharsetChoice::Utf8
                                                        : CharsetChoice::Auto;

    // The connect blocks; off the GUI thread the wait dialog's clock keeps
    // moving. The warnings have to wait for the GUI thread; they are shown
    // also when the connection then fails, before its error.
    std::vector<std::string> warnings;
    auto showWarnings = [&warnings] {
        for (const std::string& warning : warnings) WarningDlg(DisplayText(warning));
    };
    try {
        RunBlocking([&] {
            ConnectDatabase(*MSConn_, request, flags_,
                            [&warnings](const std::string& text) { warnings.push_back(text); });
        });
    } catch (const DbError& error) {
        showWarnings();
        if (const auto remedy = LoginRemedy(request, *MSConn_, error))
            throw TErrorWithRemedy(error.what(), *remedy);
        throw;
    }
    showWarnings();
    report_ = {};
    report_.program = "velmar4-dbtest";
    report_.computer = platform::ComputerName();
    report_.dsn = request.dsn;
    report_.user = request.user;
    report_.facts = MSConn_->Facts();
    report_.warnings = warnings;
}

void TDbTestForm::RunBtnClick() {
    if (!ConfirmDlg(QStringLiteral("Test vymaže tabulku 'velmar4_test'. Ostatní tabulky v "
                                   "databázi zůstanou zachovány. Chcete pokračovat?")))
        return;
    // A connection given up on a server that stopped answering is gone: the
    // run logs in again first, with what the login page holds. A failed login
    // shows its error and leaves everything as it was.
    if (!MSConn_->IsOpen()) Connect();
    AutoPage().Debug->clear();
    AutoPage().Back4->setEnabled(false);
    AutoPage().Cancel4->setEnabled(false);
    AutoPage().RerunBtn->setEnabled(false);
    AutoPage().ReportBtn->setEnabled(false);
    AutoPage().ProgressBox->hide();
    AutoPage().SuccessBox->hide();
    AutoPage().FailedBox->hide();
    ShowRemedy(std::nullopt);
    ShowPage(TSAuto);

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
    ShowPage(TSTest);
}

void TDbTestForm::TestThreadStart(std::int32_t stepCount) {
    // Below the range's minimum of 1: the bar shows empty.
    AutoPage().ProgressBar->reset();
    AutoPage().ProgressBar->setMaximum(stepCount);
    report_.log.clear();
    report_.started = std::chrono::system_clock::now();
    runStart_ = std::chrono::steady_clock::now();
    if (!runCursor_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        runCursor_ = true;
    }
    AutoPage().ProgressBox->show();
}

void TDbTestForm::TestThreadMessage(const std::string& text, std::int32_t step) {
    AutoPage().ProgressBar->setValue(step);
    report_.log.push_back(text);
    AutoPage().Debug->appendPlainText(DisplayText(text));
}

void TDbTestForm::TestThreadDone(bool failed, const std::string& text) {
    if (runCursor_) {
        QGuiApplication::restoreOverrideCursor();
        runCursor_ = false;
    }
    AutoPage().ProgressBox->hide();
    AutoPage().Back4->setEnabled(true);
    AutoPage().Cancel4->setEnabled(true);
    AutoPage().RerunBtn->setEnabled(true);
    AutoPage().ReportBtn->setEnabled(true);
    AutoPage().SuccessBox->setVisible(!failed);
    AutoPage().FailedBox->setVisible(failed);
    const QString shown = DisplayText(text);
    AutoPage().Uspech->setText(shown);
    AutoPage().Chyba->setText(shown);
    report_.chosenKind = TestThread_->ServerKind;
    report_.failed = failed;
    report_.verdict = text;
    report_.remedy = RunRemedy(*TestThread_, report_.dsn, report_.user);
    report_.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - runStart_);
    ShowRemedy(report_.remedy);
}

void TDbTestForm::ShowRemedy(const std::optional<std::string>& remedy) {
    constexpr int kGap = 6, kMinLogHeight = 80;
    Ui::TAutoPage& page = AutoPage();
    page.Napoveda->setVisible(remedy.has_value());
    if (remedy) page.Napoveda->setText(DisplayText(RemedyLine(*remedy)));
    const int width = verdictRect_.width();
    const int remedyHeight = remedy ? kGap + page.Napoveda->heightForWidth(width) : 0;
    // The box's edge under its texts; the texts are placed inside the box.
    const int below = failedBoxRect_.height() - 1 - verdictRect_.bottom();
    const int needed =
        verdictRect_.top() + page.Chyba->heightForWidth(width) + remedyHeight + below;
    const int grow = std::clamp(needed - failedBoxRect_.height(), 0,
                                failedBoxRect_.top() - logRect_.top() - kMinLogHeight);
    const int verdictHeight = verdictRect_.height() + grow - remedyHeight;
    page.ChybaScroll->setGeometry(verdictRect_.x(), verdictRect_.y(), width, verdictHeight);
    // A verdict taller than its room is read with the scroll bar beside it.
    int textWidth = width;
    if (page.Chyba->heightForWidth(width) > verdictHeight)
        textWidth -= page.ChybaScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    page.Chyba->resize(textWidth, page.Chyba->heightForWidth(textWidth));
    page.ChybaScroll->verticalScrollBar()->setValue(0);
    if (remedy)
        page.Napoveda->setGeometry(verdictRect_.x(), verdictRect_.y() + verdictHeight + kGap, width,
                                   remedyHeight - kGap);
    page.Debug->setGeometry(logRect_.adjusted(0, 0, 0, -grow));
    page.FailedBox->setGeometry(failedBoxRect_.adjusted(0, -grow, 0, 0));
    // The verdict at the log's end stays in sight.
    page.Debug->verticalScrollBar()->setValue(page.Debug->verticalScrollBar()->maximum());
}

void TDbTestForm::ReportBtnClick() {
    // The documents folder; the home folder where there is none, rather than
    // whatever folder the program was started in.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Uložit zprávu o testu"),
        QDir(folder).filePath(QString::fromStdString(ReportFileName(report_))),
        QStringLiteral("Textové soubory (*.txt);;Všechny soubory (*)"));
    if (path.isEmpty()) return;
    // The report stays as it is: a failed write can be tried again elsewhere.
    const std::string problem =
        platform::WriteFileWhole(QFile::encodeName(path).toStdString(), ReportText(report_));
    if (!problem.empty())
        throw std::runtime_error("Zprávu o testu nelze uložit do souboru " +
                                 path.toUtf8().toStdString() + ": " + problem + ".");
}

}  // namespace velmar

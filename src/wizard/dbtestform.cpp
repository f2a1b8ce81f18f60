// The main window: its pages, built when first shown, and the way between them.
#include "wizard/dbtestform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "connection/calls.h"
#include "connection/odbc_connection.h"
#include "ui_autopage.h"
#include "ui_dbtestform.h"
#include "ui_loginpage.h"
#include "ui_testpage.h"
#include "wizard/formlook.h"

namespace velmar {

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
    // Every other connection too (a data source dialog's test): nothing
    // keeps the program waiting for a server once it is closing.
    EndAllCalls();
    if (runCursor_) {
        QGuiApplication::restoreOverrideCursor();
        runCursor_ = false;
    }
}

void TDbTestForm::CloseBtnClick() {
    close();
}

void TDbTestForm::ZpetClick() {
    RefreshDataSources();
    ShowPage(TSConnection);
}

}  // namespace velmar

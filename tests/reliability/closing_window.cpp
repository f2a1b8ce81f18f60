// The wizard as the program runs it, on a scratch server that stops at one
// step of the automatic test; the window is closed while the run waits there.
//   closing_window STEP cancellable|frozen
// Or on the real ODBC connection, closed while its login waits for a server
// that never answers (the data source "Silent"), the close request sent to
// the wizard's window or to the wait dialog:
//   closing_window login frozen [window|wait]
// Or with the data source dialog of "Silent" open over the window, closed
// while the dialog's connection test waits:
//   closing_window dsntest frozen
// Or logged in to a data source with the user and password of the test
// servers' environment, closed MS milliseconds into a manual Insert that the
// caller keeps from the server (the wait dialog shows at 700 ms); prints
// "inserting" as it presses Insert:
//   closing_window insert DSN mysql|pgsql [window|wait] [MS]
// The close request goes as the window system sends it for the close box, to
// be taken from the event queue. Prints "closing" when it sends it and
// "joined" when the window has wound the runner down; the emergency exit
// after the grace time, and the end that follows a call left inside a
// driver, print nothing.
#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "support/scratch_server.h"
#include "wizard/wizardmain.h"
#include "wizard_person.h"

using namespace velmar;

namespace {

// As the window system sends the close box's request (WM_DELETE_WINDOW):
// queued, for whichever event loop runs next.
void PressCloseBox(QWidget* window) {
    std::puts("closing");
    std::fflush(stdout);
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
}

// The window the close request goes to: the wizard's, or the wait dialog.
QWidget* Target(QWidget* window, const std::string& target) {
    if (target == "wait") return TDlgCekej::Instance();
    return window;
}

// A statement of one step waits: until cancelled (a driver that honours
// SQLCancel) or for good (a frozen server).
class StallingServer : public testing::ScratchServer {
  public:
    StallingServer(int step, bool cancellable)
        : ScratchServer(MYSQL4), step_(step), cancellable_(cancellable) {}
    const TDbTestThread* runner = nullptr;
    std::atomic<bool> stalled{false};

    void Cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    void Stall() {
        if (!runner || runner->CurrentStep != step_ || stalled) return;
        std::unique_lock lock(mutex_);
        stalled = true;
        changed_.wait_for(lock, std::chrono::seconds(60),
                          [this] { return cancellable_ && cancelled_; });
        throw DbError("canceling statement due to user request");
    }

  private:
    int step_;
    bool cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
};

// As a person does: the window shows, the login is started, and the close
// box is pressed while the wait dialog is up.
int CloseWhileTheLoginWaits(QApplication& app, const std::string& target) {
    auto form = std::make_unique<TDbTestForm>();
    TDbTestForm* window = form.get();
    TPerson person(*window);
    QTimer close;
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (!TDlgCekej::Instance() || !TDlgCekej::Instance()->isVisible()) return;
        close.stop();
        QTimer::singleShot(300, [window, target] { PressCloseBox(Target(window, target)); });
    });
    QTimer::singleShot(0, [&] {
        if (!person.ChooseDsn(QStringLiteral("Silent")) || !person.Click("DSNConnect"))
            std::exit(3);
        person.Type("DSUser", QStringLiteral("tester"));
        person.Choose("DSMySQL");
        person.Choose("CP1250");
        close.start(10);
        person.Click("ConfNext");
    });
    return ExecWizard(app, std::move(form));
}

// As a person does: the data source dialog opened for "Silent", its test
// started, and the wizard's close box pressed while the test waits.
int CloseWhileTheDataSourceTestWaits(QApplication& app) {
    auto form = std::make_unique<TDbTestForm>();
    TDbTestForm* window = form.get();
    TPerson person(*window);
    QTimer steps;
    int step = 0;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (step == 0 && modal && modal->objectName() == QStringLiteral("DsnConfigDialog")) {
            step = 1;
            QTimer::singleShot(0, [modal] {
                modal->findChild<QPushButton*>(QStringLiteral("TestButton"))->click();
            });
        } else if (step == 1 && modal && modal->objectName() == QStringLiteral("DsnLoginDialog")) {
            step = 2;
            modal->findChild<QLineEdit*>(QStringLiteral("UserEdit"))->setText("tester");
            modal->findChild<QPushButton*>(QStringLiteral("ConnectButton"))->click();
        } else if (step == 2 && TDlgCekej::Instance() && TDlgCekej::Instance()->isVisible()) {
            step = 3;
            steps.stop();
            QTimer::singleShot(300, [window] { PressCloseBox(window); });
        }
    });
    QTimer::singleShot(0, [&] {
        if (!person.ChooseDsn(QStringLiteral("Silent"))) std::exit(3);
        steps.start(10);
        person.Click("DSNEdit");
    });
    return ExecWizard(app, std::move(form));
}

// As a person does: logged in, the Insert pressed, and the close box pressed
// while the statement waits.
int CloseWhileAnInsertWaits(QApplication& app, const QString& dsn, bool mysql,
                            const std::string& target, int afterMs) {
    auto form = std::make_unique<TDbTestForm>();
    TDbTestForm* window = form.get();
    TPerson person(*window);
    QTimer::singleShot(0, [&] {
        if (!person.ChooseDsn(dsn) || !person.Click("DSNConnect")) std::exit(3);
        person.Type("DSUser", qEnvironmentVariable("VELMAR_TEST_USER"));
        person.Type("DSPassword", qEnvironmentVariable("VELMAR_TEST_PASSWORD"));
        person.Choose("CP1250");
        person.Choose(mysql ? "DSMySQL" : "DSPgSQL");
        if (!person.Click("ConfNext") || person.Page() != TDbTestForm::TSTest) std::exit(4);
        QTimer::singleShot(afterMs, [window, target] {
            QWidget* to = Target(window, target);
            PressCloseBox(to ? to : window);
        });
        std::puts("inserting");
        std::fflush(stdout);
        person.Click("Insert");
    });
    return ExecWizard(app, std::move(form));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    StartQtProgram();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc >= 4 && mode == "insert")
        return CloseWhileAnInsertWaits(app, argv[2], std::string(argv[3]) == "mysql",
                                       argc > 4 ? argv[4] : "window",
                                       argc > 5 ? std::atoi(argv[5]) : 1300);
    if (argc >= 3 && mode == "login") return CloseWhileTheLoginWaits(app, argc > 3 ? argv[3] : "");
    if (argc == 3 && mode == "dsntest") return CloseWhileTheDataSourceTestWaits(app);
    if (argc != 3) return 2;
    auto owned =
        std::make_unique<StallingServer>(std::atoi(argv[1]), std::string(argv[2]) == "cancellable");
    StallingServer* server = owned.get();
    server->beforeStatement = [server](const std::string&) { server->Stall(); };
    auto form = std::make_unique<TDbTestForm>(std::move(owned));
    server->runner = &form->TestThread();
    form->show();

    TPerson person(*form);
    if (!person.ChooseDsn(QStringLiteral("Alfa")) || !person.Click("DSNConnect")) return 3;
    person.Type("DSUser", QStringLiteral("tester"));
    person.Choose("DSMySQL");
    person.Choose("CP1250");
    if (!person.Click("ConfNext")) return 3;
    MsgDlgTestHook::SetNextAnswer(mrYes);
    if (!person.Click("RunBtn")) return 3;
    TDbTestForm* window = form.get();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!server->stalled) return;
        poll.stop();
        PressCloseBox(window);
    });
    poll.start(10);
    const int rc = ExecWizard(app, std::move(form));
    std::puts("joined");
    std::fflush(stdout);
    return rc;
}

// The wizard as the program runs it, on a scratch server that stops at one
// step of the automatic test; the window is closed while the run waits there.
//   closing_window STEP cancellable|frozen
// Or on the real ODBC connection, closed while its login waits for a server
// that never answers (the data source "Silent"):
//   closing_window login frozen
// Or logged in to a data source with the user and password of the test
// servers' environment, closed 1.3 s into a manual Insert that the caller's
// relay keeps from the server; prints "inserting" as it presses Insert:
//   closing_window insert DSN mysql|pgsql
// Prints "closing" when it closes the window and "joined" when the window has
// wound the runner down; the emergency exit after the grace time, and the end
// that follows a call left inside a driver, print nothing.
#include <QApplication>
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
int CloseWhileTheLoginWaits(QApplication& app) {
    auto form = std::make_unique<TDbTestForm>();
    TDbTestForm* window = form.get();
    TPerson person(*window);
    QTimer close;
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (!TDlgCekej::Instance() || !TDlgCekej::Instance()->isVisible()) return;
        close.stop();
        QTimer::singleShot(300, [window] {
            std::puts("closing");
            std::fflush(stdout);
            window->close();
        });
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

// As a person does: logged in, the Insert pressed, and the close box pressed
// while the statement waits.
int CloseWhileAnInsertWaits(QApplication& app, const QString& dsn, bool mysql) {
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
        QTimer::singleShot(1300, [window] {
            std::puts("closing");
            std::fflush(stdout);
            window->close();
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
    if (argc == 4 && std::string(argv[1]) == "insert")
        return CloseWhileAnInsertWaits(app, argv[2], std::string(argv[3]) == "mysql");
    if (argc != 3) return 2;
    if (std::string(argv[1]) == "login") return CloseWhileTheLoginWaits(app);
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
        std::puts("closing");
        std::fflush(stdout);
        window->close();
    });
    poll.start(10);
    const int rc = ExecWizard(app, std::move(form));
    std::puts("joined");
    std::fflush(stdout);
    return rc;
}

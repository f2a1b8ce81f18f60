// Faults of the network and of the server, shown to the real drivers through
// a relay of our own, and the password kept out of everything a run leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "../servers/run_support.h"
#include "../wizard/wizard_person.h"
#include "child_process.h"
#include "connection/calls.h"
#include "connection/forwarding.h"
#include "dialogs/msgdlgtesthook.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "network.h"
#include "support/shell.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

// A connection with a hook before every statement.
class TappedConnection : public ForwardingConnection {
  public:
    using ForwardingConnection::ForwardingConnection;
    std::function<void(int number, const std::string& sql)> before;
    int count = 0;

    void Execute(const std::string& sql) override {
        Before(sql);
        ForwardingConnection::Execute(sql);
    }
    std::int64_t ExecuteBound(const std::string& sql,
                              const std::vector<std::string>& parameters) override {
        Before(sql);
        return ForwardingConnection::ExecuteBound(sql, parameters);
    }
    ResultSet Select(const std::string& sql) override {
        Before(sql);
        return ForwardingConnection::Select(sql);
    }

  private:
    void Before(const std::string& sql) {
        if (before) before(++count, sql);
    }
};

bool SaysOneOf(const std::string& verdict, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return verdict.find(w) != std::string::npos; });
}

class Faults : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        Net().Relay(GetParam()).Set(TcpRelay::Mode::Forward);
    }
    void TearDown() override { Net().Relay(GetParam()).Set(TcpRelay::Mode::Forward); }
};

// The relay cuts the connection before statement N, for N across the run:
// the verdict is the driver's message; healed, a new login passes.
TEST_P(Faults, ConnectionCutAfterNStatements) {
    const Server& s = GetParam();
    TcpRelay& relay = Net().Relay(s);
    const LoginRequest login = Through(Dsn("relay", s), s);
    TDbTestThread runner;
    OdbcConnection odbc;
    TappedConnection conn(odbc);
    Prepare(runner, odbc, login);
    runner.Connection = &conn;
    conn.count = 0;
    conn.before = [](int, const std::string&) {};
    ASSERT_FALSE(RunOnce(runner).failed);
    const int total = conn.count;
    ASSERT_GT(total, 20);

    // The last statement lets the run lock go, after the verdict: a cut there
    // ends no test; the one before it is the last of the test.
    for (const int cutAt : {1, 2, total / 4, total / 2, 3 * total / 4, total - 1}) {
        SCOPED_TRACE("cut before statement " + std::to_string(cutAt));
        Prepare(runner, odbc, login);
        runner.Connection = &conn;
        conn.count = 0;
        conn.before = [&](int n, const std::string&) {
            if (n == cutAt) relay.Set(TcpRelay::Mode::Cut);
        };
        const auto started = Clock::now();
        const RunResult cut = RunOnce(runner);
        EXPECT_LT(Seconds(started), 30.0);
        EXPECT_TRUE(cut.failed);
        EXPECT_TRUE(SaysOneOf(cut.verdict, s.lost)) << cut.verdict;

        relay.Set(TcpRelay::Mode::Forward);
        conn.before = {};
        Prepare(runner, odbc, login);
        runner.Connection = &conn;
        const RunResult healed = RunOnce(runner);
        EXPECT_FALSE(healed.failed) << healed.verdict;
    }
}

// Another session locks the scratch table: the blocked statement ends with the
// driver's timeout error after the statement timeout.
TEST_P(Faults, LockedTableEndsWithTheTimeoutError) {
    const Server& s = GetParam();
    constexpr int kTimeout = 3;
    const LoginRequest login = Through(Env(s.directDsn), s);
    OdbcConnection holder;
    CodePageFlags flags;
    ConnectDatabase(holder, login, flags, {});
    TDbTestThread runner;
    OdbcConnection odbc({15, kTimeout});
    TappedConnection conn(odbc);
    Prepare(runner, odbc, login);
    runner.Connection = &conn;
    bool locked = false;
    conn.before = [&](int, const std::string& sql) {
        if (locked || sql.rfind("INSERT", 0) != 0) return;
        locked = true;
        if (s.kind == MYSQL4) {
            holder.Execute("LOCK TABLES velmar4_test WRITE");
        } else {
            holder.BeginTrans();
            holder.Execute("LOCK TABLE velmar4_test IN ACCESS EXCLUSIVE MODE");
        }
    };
    const auto started = Clock::now();
    const RunResult r = RunOnce(runner);
    const double took = Seconds(started);
    holder.Close();
    ASSERT_TRUE(locked);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.verdict.find(s.lockTimeout), std::string::npos) << r.verdict;
    EXPECT_GE(took, kTimeout - 0.5);
    EXPECT_LT(took, 30.0) << r.verdict;
}

// A closed port and a listener that never answers: the login fails within the
// login timeout plus 2 s, with the driver's message or, where the driver
// waits for the greeting for ever (MariaDB's), our own.
TEST_P(Faults, UnreachableServerFailsWithinTheLoginTimeout) {
    const Server& s = GetParam();
    constexpr int kLogin = 3;
    for (const char* prefix : {"closed", "silent"}) {
        SCOPED_TRACE(prefix);
        OdbcConnection conn({kLogin, 30});
        const auto started = Clock::now();
        try {
            conn.Open(Dsn(prefix, s), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
            ADD_FAILURE() << "connected";
        } catch (const DbError& e) {
            EXPECT_STRNE(e.what(), "");
            EXPECT_NE(TextForDisplay(e.what()), "Neznámá chyba ovladače ODBC.");
        }
        EXPECT_LT(Seconds(started), kLogin + 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Faults, ::testing::Values(kMariaDb, kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

// The commit goes through, but the connection is lost as autocommit is
// switched back on: later statements would sit in a transaction nobody
// commits, so the commit fails with the driver's message and the transaction
// counts as open. MariaDB's driver asks the server for the switch; psqlODBC
// switches without a round trip, so it cannot fail there.
TEST(Transactions, CommitFailsWhenAutocommitCannotBeSwitchedBackOn) {
    REQUIRE_TEST_SERVERS();
    TcpRelay& relay = Net().mariadb;
    relay.Set(TcpRelay::Mode::Forward);
    OdbcConnection conn;
    conn.Open(Dsn("relay", kMariaDb), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
    conn.BeginTrans();
    relay.SetWhenClientSends("autocommit=1", TcpRelay::Mode::Cut);
    try {
        conn.CommitTrans();
        ADD_FAILURE() << "the commit passed";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Lost connection"), std::string::npos) << e.what();
    }
    relay.Set(TcpRelay::Mode::Forward);
    EXPECT_TRUE(conn.InTransaction());
}

// --- The headless runner ---

Child Headless(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    return Child(VELMAR_CLI, args, environment);
}

std::vector<std::string> RunnerArgs(const std::string& dsn, const char* server) {
    return {"--dsn", dsn, "--user", Env("VELMAR_TEST_USER"), "--server", server};
}

std::pair<std::string, std::string> PasswordVariable() {
    return {"VELMAR_DB_PASSWORD", Env("VELMAR_TEST_PASSWORD")};
}

QJsonObject JsonEvent(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

std::string Text(const QJsonObject& event, const char* key) {
    return event[key].toString().toStdString();
}

// The first Ctrl-C on a server that answers: the run stops at its next stop
// point, the check after step 14's first insert, and the program ends with 1.
TEST(HeadlessRunner, FirstInterruptStopsTheRunAtTheNextStopPoint) {
    REQUIRE_TEST_SERVERS();
    std::vector<std::string> args = RunnerArgs(Env("VELMAR_TEST_DSN_PG"), "pgsql");
    args.push_back("--json");
    Child cli = Headless(args, {PasswordVariable()});
    // The run has begun (a stop asked for before it would be forgotten), and
    // it is held within its next 4 KiB of events; step 14 begins some 5 KB in.
    for (std::optional<std::string> line; Text(JsonEvent(line.value_or("")), "event") != "start";)
        ASSERT_TRUE(line = cli.ReadLine());
    kill(cli.Pid(), SIGINT);
    const std::vector<std::string> lines = cli.ReadLines();
    const std::optional<int> status = cli.WaitFor(30);
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    ASSERT_GE(lines.size(), 3u);
    const QJsonObject last = JsonEvent(lines.end()[-3]), verdict = JsonEvent(lines.end()[-2]),
                      done = JsonEvent(lines.end()[-1]);
    EXPECT_EQ(last["step"].toInt(), 14);
    EXPECT_EQ(Text(last, "text"), "INSERT INTO velmar4_test (ccislo) VALUES (1)");
    EXPECT_EQ(Text(verdict, "text"), "Test byl přerušen.");
    EXPECT_EQ(Text(done, "event"), "done");
    EXPECT_TRUE(done["failed"].toBool());
    EXPECT_EQ(Text(done, "text"), "Test byl přerušen.");
}

// MySQL detection on a server that offers neither cp1250 nor utf8: the relay
// turns the detection's SHOW CHARACTER SET into a statement of the same length
// whose answer names latin2 alone. The warning is an event before "connected".
TEST(HeadlessRunner, WarningEventWhenTheServerOffersNeitherCharacterSet) {
    REQUIRE_TEST_SERVERS();
    TcpRelay& relay = Net().mariadb;
    relay.Set(TcpRelay::Mode::Forward);
    relay.RewriteClientText("SHOW CHARACTER SET", "SELECT 'latin2'   ");
    std::vector<std::string> args = RunnerArgs(Dsn("relay", kMariaDb), "mysql");
    args.insert(args.end(), {"--charset", "auto", "--json"});
    Child cli = Headless(args, {PasswordVariable()});
    const QJsonObject warning = JsonEvent(cli.ReadLine().value_or(""));
    const QJsonObject connected = JsonEvent(cli.ReadLine().value_or(""));
    relay.RewriteClientText({}, {});
    cli.ReadLines();
    EXPECT_TRUE(cli.WaitFor(60));
    EXPECT_EQ(Text(warning, "event"), "warning");
    EXPECT_EQ(Text(warning, "text"), "Databáze nepodporuje kódování cp1250 ani utf8!");
    EXPECT_EQ(Text(connected, "event"), "connected");
    EXPECT_FALSE(connected["useCp1250"].toBool());
    EXPECT_FALSE(connected["useUtf8"].toBool());
}

// --- The default timeouts ---

// With this argument the test program is the wizard that logs in to the
// MariaDB test database and nothing else.
constexpr char kWizardLogin[] = "--wizard-login";

bool WizardLogsIn() {
    TDbTestForm form;
    form.show();
    TPerson person(form);
    if (!person.ChooseDsn(QString::fromStdString(Env("VELMAR_TEST_DSN_MARIADB"))) ||
        !person.Click("DSNConnect"))
        return false;
    person.Type("DSUser", QString::fromStdString(Env("VELMAR_TEST_USER")));
    person.Type("DSPassword", QString::fromStdString(Env("VELMAR_TEST_PASSWORD")));
    person.Choose("DSMySQL");
    person.Choose("CP1250");
    return person.Click("ConfNext") && person.TakeUnexpected().isEmpty();
}

// A private copy of the system ODBC configuration with the driver manager's
// trace on, which records every attribute the program sets. In a folder of
// its own under /tmp: unixODBC ignores a TraceFile path as long as the build
// tree's.
struct TracedOdbc {
    std::filesystem::path dir, trace;
    TracedOdbc() {
        char name[] = "/tmp/velmar-trace-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        dir = name;
        trace = dir / "trace.log";
        for (const auto& file : std::filesystem::directory_iterator(Env("ODBCSYSINI")))
            std::filesystem::copy_file(file.path(), dir / file.path().filename());
        std::ofstream(dir / "odbcinst.ini", std::ios::app)
            << "\n[ODBC]\nTrace=Yes\nTraceFile=" << trace.string() << "\n";
    }
    ~TracedOdbc() { std::filesystem::remove_all(dir); }
    TracedOdbc(const TracedOdbc&) = delete;
    TracedOdbc& operator=(const TracedOdbc&) = delete;
    // The values the trace shows set for one attribute.
    std::set<unsigned long> Values(const std::string& attribute) const {
        std::set<unsigned long> values;
        std::istringstream in(Slurp(trace));
        for (std::string line; std::getline(in, line);) {
            if (line.find("Attribute = " + attribute) == std::string::npos) continue;
            std::getline(in, line);
            const size_t at = line.find("Value = ");
            if (at != std::string::npos)
                values.insert(std::stoul(line.substr(at + 8), nullptr, 16));
        }
        return values;
    }
};

// The headless runner and the wizard ask the driver for 15 s to log in and
// 30 s for every statement. Each runs as a process of its own: unixODBC
// settles where the system configuration is at a process's first call.
TEST(DefaultTimeouts, HeadlessRunnerAndWizardAsk15And30Seconds) {
    REQUIRE_TEST_SERVERS();
    const std::set<unsigned long> login{15}, statement{30};
    for (const bool wizard : {false, true}) {
        SCOPED_TRACE(wizard ? "wizard" : "headless runner");
        const TracedOdbc odbc;
        const std::pair<std::string, std::string> traced{"ODBCSYSINI", odbc.dir};
        Child program = wizard ? Child("/proc/self/exe", {kWizardLogin}, {traced})
                               : Headless(RunnerArgs(Env("VELMAR_TEST_DSN_MARIADB"), "mysql"),
                                          {PasswordVariable(), traced});
        program.ReadLines();
        const std::optional<int> status = program.WaitFor(60);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(odbc.Values("SQL_ATTR_LOGIN_TIMEOUT"), login);
        EXPECT_EQ(odbc.Values("SQL_ATTR_QUERY_TIMEOUT"), statement);
    }
}

// --- No endless waits in the window ---

// The window on the real connection with shortened timeouts (2 s login, 3 s
// statement), driven as a person does.
class WindowDeadlines : public ::testing::TestWithParam<Server> {
  protected:
    static constexpr int kLogin = 2;
    static constexpr int kStatement = 3;

    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        Relay().Set(TcpRelay::Mode::Forward);
        MsgDlgTestHook::Reset();
        form_ = std::make_unique<TDbTestForm>(
            std::make_unique<OdbcConnection>(OdbcTimeouts{kLogin, kStatement}));
        form_->show();
        person_ = std::make_unique<TPerson>(*form_);
    }
    void TearDown() override {
        Relay().SetWhenClientSends({}, TcpRelay::Mode::Forward);
        Relay().Set(TcpRelay::Mode::Forward);
        if (person_) {
            EXPECT_EQ(person_->TakeUnexpected().join("|").toStdString(), "");
        }
        EXPECT_EQ(MsgDlgTestHook::PendingAnswers(), 0);
        person_.reset();
        form_.reset();
    }
    TcpRelay& Relay() { return Net().Relay(GetParam()); }

    // From the data source page, the login to `dsn`; true when it got through.
    bool LogIn(const std::string& dsn) {
        if (!person_->ChooseDsn(QString::fromStdString(dsn)) || !person_->Click("DSNConnect"))
            return false;
        person_->Type("DSUser", QString::fromStdString(Env("VELMAR_TEST_USER")));
        person_->Type("DSPassword", QString::fromStdString(Env("VELMAR_TEST_PASSWORD")));
        person_->Choose("DSMySQL");
        person_->Choose("CP1250");
        person_->Choose(GetParam().kind == MYSQL4 ? "DSMySQL" : "DSPgSQL");
        return person_->Click("ConfNext") && person_->Page() == TDbTestForm::TSTest;
    }
    // Starts a run from the page shown, confirmed.
    bool StartRun() {
        MsgDlgTestHook::SetNextAnswer(mrYes);
        return person_->Click(person_->Page() == TDbTestForm::TSAuto ? "RerunBtn" : "RunBtn");
    }
    bool LogShows(const char* text) { return person_->Log().contains(QLatin1String(text)); }

    std::unique_ptr<TDbTestForm> form_;
    std::unique_ptr<TPerson> person_;
};

// A server that accepts and never answers: the login fails in time with the
// error box, the wait dialog gone and the cursor normal, on the login page;
// another data source then logs in at once and the run passes, while the
// abandoned login still waits in the driver.
TEST_P(WindowDeadlines, LoginToASilentServer) {
    const Server& s = GetParam();
    MsgDlgTestHook::SetNextAnswer(mrOk);
    const auto started = Clock::now();
    EXPECT_FALSE(LogIn(Dsn("silent", s)));
    Measured(std::string(s.name) + ", window, silent login", Seconds(started));
    EXPECT_LT(Seconds(started), kLogin + 2 + 0.5);
    const auto answered = MsgDlgTestHook::TakeAnswered();
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered[0].kind, MsgKind::Error);
    const std::string remedy =
        "\n\nCo upravit: server neodpověděl včas: zkontrolujte, že běží a není přetížený, a síť "
        "k němu (datový zdroj " +
        Dsn("silent", s) + ").";
    if (s.kind == MYSQL4) {
        EXPECT_EQ(answered[0].text.toStdString(),
                  "Server neodpověděl na přihlášení do 4 sekund." + remedy);
    } else {
        // libpq's own timeout comes first.
        EXPECT_TRUE(answered[0].text.contains("timeout expired")) << answered[0].text.toStdString();
        EXPECT_TRUE(answered[0].text.endsWith(QString::fromStdString(remedy)))
            << answered[0].text.toStdString();
    }
    EXPECT_EQ(person_->Page(), TDbTestForm::TSLogin);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TDlgCekej::Instance(), nullptr);
    ScreenshotMessage(answered[0], QString("deadline-login-%1").arg(s.name));

    ASSERT_TRUE(person_->Click("ConfPrev"));
    ASSERT_TRUE(LogIn(Env(s.directDsn)));
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(person_->WaitForVerdict());
    EXPECT_TRUE(person_->BoxShown("SuccessBox")) << person_->Log().toStdString();
}

// A server that freezes mid-run: the run ends at that step with the timeout
// as its verdict, and the buttons are back; the rerun logs in again and
// passes. Stop while a statement has waited for seconds ends the run within
// 2 s. Going back never waits.
TEST_P(WindowDeadlines, RunOnAServerThatFreezes) {
    const Server& s = GetParam();
    ASSERT_TRUE(LogIn(Dsn("relay", s)));
    Relay().SetWhenClientSends("INSERT INTO velmar4_test", TcpRelay::Mode::Freeze);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogShows("INSERT INTO velmar4_test"); }, 30000));
    const auto sent = Clock::now();
    ASSERT_TRUE(person_->WaitForVerdict(60000));
    Measured(std::string(s.name) + ", window, frozen statement", Seconds(sent));
    EXPECT_LT(Seconds(sent), kStatement + 2 + 0.5);
    EXPECT_TRUE(person_->BoxShown("FailedBox"));
    EXPECT_EQ(person_->Get<QLabel>("Chyba")->text().toStdString(),
              "Server neodpověděl na příkaz do 5 sekund. Server jej přesto mohl provést nebo jej "
              "může provést ještě později.");
    for (const char* name : {"Back4", "Cancel4", "RerunBtn"})
        EXPECT_TRUE(person_->Get(name)->isEnabled()) << name;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Screenshot(form_.get(), QString("deadline-page3-%1").arg(s.name));

    // The relay passes everything again: the rerun logs in afresh.
    Relay().Set(TcpRelay::Mode::Forward);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(person_->WaitForVerdict());
    EXPECT_TRUE(person_->BoxShown("SuccessBox")) << person_->Log().toStdString();

    Relay().SetWhenClientSends("INSERT INTO velmar4_test", TcpRelay::Mode::Freeze);
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogShows("INSERT INTO velmar4_test"); }, 30000));
    QTest::qWait(2500);
    const auto stopped = Clock::now();
    ASSERT_TRUE(person_->Click("StopBtn"));
    ASSERT_TRUE(person_->WaitForVerdict(60000));
    Measured(std::string(s.name) + ", window, Stop", Seconds(stopped));
    EXPECT_LT(Seconds(stopped), 2.0);
    EXPECT_EQ(person_->Get<QLabel>("Chyba")->text().toStdString(), "Test byl přerušen.");

    const auto back = Clock::now();
    EXPECT_TRUE(person_->Click("Back4"));
    EXPECT_TRUE(person_->Click("Back3"));
    EXPECT_LT(Seconds(back), 1.0);
    EXPECT_EQ(person_->Page(), TDbTestForm::TSConnection);
}

// A manual Insert on a server that froze: the window's thread goes on (a
// timer of the test keeps firing, the wait dialog comes up), and the error
// box comes within the statement's deadline.
TEST_P(WindowDeadlines, ManualInsertOnAFrozenServer) {
    const Server& s = GetParam();
    ASSERT_TRUE(LogIn(Dsn("relay", s)));
    Relay().SetWhenClientSends("INSERT INTO", TcpRelay::Mode::Freeze);
    int ticks = 0;
    bool waitDialog = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        if (TDlgCekej::Instance() && !waitDialog) {
            waitDialog = true;
            Screenshot(form_.get(), QString("manual-insert-waits-%1").arg(s.name));
            Screenshot(TDlgCekej::Instance(), QString("manual-insert-wait-dialog-%1").arg(s.name));
        }
    });
    tick.start(100);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    const auto started = Clock::now();
    ASSERT_TRUE(person_->Click("Insert"));
    const double took = Seconds(started);
    tick.stop();
    Measured(std::string(s.name) + ", window, frozen manual Insert", took);
    EXPECT_LT(took, kStatement + 2 + 0.5);
    EXPECT_GE(ticks, 10 * (kStatement + 1));
    EXPECT_TRUE(waitDialog);
    EXPECT_EQ(TDlgCekej::Instance(), nullptr);
    const auto answered = MsgDlgTestHook::TakeAnswered();
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered[0].kind, MsgKind::Error);
    EXPECT_EQ(answered[0].text.toStdString(),
              "Server neodpověděl na příkaz do 5 sekund. Server jej přesto mohl provést nebo jej "
              "může provést ještě později. Než příkaz zopakujete, podívejte se tlačítkem Select, "
              "zda se neprovedl.");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The same Insert in the program, closed while it waits with the product's
// timeouts, the close request sent as the window system sends it: the
// program ends within 2 s of the close, before the wait dialog shows and
// after, whichever window the request goes to.
TEST_P(WindowDeadlines, CloseDuringAManualInsertEndsTheProgram) {
    const Server& s = GetParam();
    const struct {
        const char* target;
        int afterMs;
    } cases[] = {{"window", 300}, {"window", 1300}, {"wait", 1300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " at " + std::to_string(c.afterMs) + " ms");
        Relay().SetWhenClientSends("INSERT INTO", TcpRelay::Mode::Freeze);
        Child program(VELMAR_CLOSING_WINDOW,
                      {"insert", Dsn("relay", s), s.kind == MYSQL4 ? "mysql" : "pgsql", c.target,
                       std::to_string(c.afterMs)},
                      {{"QT_QPA_PLATFORM", "offscreen"}, {"VELMAR_TEST_TIMEOUTS", ""}});
        ASSERT_TRUE(program.ReadUntil("inserting", 60)) << program.Errors();
        ASSERT_TRUE(program.ReadUntil("closing", 10)) << program.Errors();
        const auto closeAsked = Clock::now();
        const std::optional<int> status = program.WaitFor(40);
        const double took = std::chrono::duration<double>(Clock::now() - closeAsked).count();
        Measured(std::string(s.name) + ", program, closed during a manual Insert", took);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.Errors();
        EXPECT_LT(took, 2.0);
        Relay().Set(TcpRelay::Mode::Forward);
    }
}

// The Insert held by the late-cancel driver, whose cancel then takes 3 s and
// the disconnect after it 2 s more; the window is closed while the Insert
// waits. The program ends at once, and no exit-time destructor runs while the
// Insert, its cancel or the freeing of the connection is inside the driver.
TEST_P(WindowDeadlines, CloseDuringASlowCancelRunsNoDestructorBesideIt) {
    const Server& s = GetParam();
    const std::string log = ::testing::TempDir() + "/slowcancel_" + s.name + ".log";
    std::remove(log.c_str());
    Child program(
        VELMAR_CLOSING_WINDOW,
        {"insert", Dsn("latecancel", s), s.kind == MYSQL4 ? "mysql" : "pgsql", "window", "1300"},
        {{"QT_QPA_PLATFORM", "offscreen"},
         {"VELMAR_TEST_TIMEOUTS", ""},
         {"VELMAR_SHIM_LOG", log},
         {"VELMAR_SHIM_HOLD", "INSERT INTO"},
         {"VELMAR_SHIM_CANCEL_DELAY_MS", "3000"},
         {"VELMAR_SHIM_DISCONNECT_DELAY_MS", "2000"}});
    ASSERT_TRUE(program.ReadUntil("closing", 60)) << program.Errors();
    const auto closeAsked = Clock::now();
    const std::optional<int> status = program.WaitFor(40);
    const double took = Seconds(closeAsked);
    Measured(std::string(s.name) + ", program, closed during a slow cancel", took);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.Errors();
    EXPECT_LT(took, 2.0);
    // The Insert was inside the driver when the program ended; its cancel may
    // or may not have reached the driver by then (the exit does not wait for
    // it), and neither may meet an exit-time destructor.
    const std::string events = Slurp(log);
    EXPECT_NE(events.find("held"), std::string::npos) << events;
    EXPECT_EQ(events.find("VIOLATION"), std::string::npos) << events;
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowDeadlines, ::testing::Values(kMariaDb, kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The password ---

// Runs a shell command with `input`; its status and output, errors included.
std::pair<int, std::string> Shell(const std::string& command, const std::string& input) {
    ShellResult r = RunShell(command + " 2>&1", input);
    return {r.status, std::move(r.output)};
}

class Secrets : public ::testing::Test {
  protected:
    // Distinctive, and never written out by the test itself.
    const std::string password = "Zz9-SecretPw-" + std::to_string(getpid()) + "-qX";
    const std::string wrong = "Zz9-WrongPw-" + std::to_string(getpid()) + "-qY";
    const std::string user = "velmar_secret";

    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        startedAt_ = std::filesystem::file_time_type::clock::now();
        // Through standard input: the statements never show in a process list.
        auto [rc, out] = Shell("mariadb --no-defaults -S '" + Env("VELMAR_TEST_MARIADB_SOCKET") +
                                   "' -u" + Env("VELMAR_TEST_MARIADB_ADMIN"),
                               "DROP USER IF EXISTS " + user + ";CREATE USER " + user +
                                   " IDENTIFIED BY '" + password + "';GRANT ALL ON " +
                                   Env("VELMAR_TEST_MARIADB_DATABASE") + ".* TO " + user + ";");
        ASSERT_EQ(rc, 0) << out;
    }

    // Everything seen in memory plus the files a run could have written.
    void ExpectNowhere(const std::vector<std::string>& seen) {
        for (const std::string& text : seen)
            for (const std::string& secret : {password, wrong})
                EXPECT_EQ(text.find(secret), std::string::npos) << "in: " << text.substr(0, 300);
        std::vector<std::filesystem::path> roots{Env("VELMAR_TEST_DIR"), Env("ODBCSYSINI"),
                                                 Env("ODBCINI"), "/tmp"};
        for (const auto& root : roots) {
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     root, std::filesystem::directory_options::skip_permission_denied, ec);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (ec) break;
                if (!it->is_regular_file(ec) || it->file_size(ec) > (64u << 20)) continue;
                // In /tmp only what was written during this test.
                if (root == "/tmp" && it->last_write_time(ec) < startedAt_) continue;
                const std::string content = Slurp(it->path());
                for (const std::string& secret : {password, wrong})
                    EXPECT_EQ(content.find(secret), std::string::npos) << it->path();
            }
        }
    }

  private:
    std::filesystem::file_time_type startedAt_;
};

TEST_F(Secrets, PasswordAppearsNowhere) {
    std::vector<std::string> seen;
    const std::string dsn = Env("VELMAR_TEST_DSN_MARIADB");

    // The runner: a passing run's log and verdict; a failed login's exception.
    {
        TDbTestThread runner;
        OdbcConnection conn;
        Prepare(runner, conn, {{dsn, user, MYSQL4, CharsetChoice::Auto}, password});
        const RunResult r = RunOnce(runner);
        EXPECT_FALSE(r.failed) << r.verdict;
        seen.insert(seen.end(), r.raw.begin(), r.raw.end());
        seen.push_back(r.verdict);
        try {
            conn.Open(dsn, user, wrong);
            ADD_FAILURE() << "logged in with a wrong password";
        } catch (const DbError& e) {
            seen.push_back(e.what());
        }
    }

    // The window: its log, and what its message dialogs said.
    {
        TDbTestForm form;
        form.show();
        TPerson person(form);
        for (const std::string& typed : {wrong, password}) {
            EXPECT_TRUE(person.ChooseDsn(QString::fromStdString(dsn)));
            EXPECT_TRUE(person.Click("DSNConnect"));
            person.Type("DSUser", QString::fromStdString(user));
            person.Type("DSPassword", QString::fromStdString(typed));
            person.Choose("DSMySQL");
            if (typed == wrong) {
                MsgDlgTestHook::SetNextAnswer(mrOk);
            }
            EXPECT_TRUE(person.Click("ConfNext"));
            if (typed == wrong) {
                EXPECT_TRUE(person.Click("ConfPrev"));
            }
        }
        MsgDlgTestHook::SetNextAnswer(mrYes);
        EXPECT_TRUE(person.Click("RunBtn"));
        EXPECT_TRUE(person.WaitForVerdict());
        EXPECT_TRUE(person.BoxShown("SuccessBox"));
        seen.push_back(person.Log().toStdString());
        for (const auto& answered : MsgDlgTestHook::TakeAnswered())
            seen.push_back(answered.text.toStdString());
        EXPECT_EQ(person.TakeUnexpected().join("|"), QString());
    }

    // The headless runner, passing and refused; its command line while it runs.
    for (const std::string& typed : {password, wrong}) {
        for (const char* format : {"", "--json"}) {
            auto [rc, out] = Shell("exec " + std::string(VELMAR_CLI) + " --password-stdin --dsn " +
                                       dsn + " --user " + user + " --server mysql " + format,
                                   typed + "\n");
            EXPECT_EQ(rc, typed == password ? 0 : 2) << out;
            seen.push_back(out);
        }
    }
    {
        // Its own process list entry, while it waits for the password and
        // while it runs (held by its output pipe until the test reads on).
        const std::vector<std::string> args{"--password-stdin", "--dsn", dsn,     "--user", user,
                                            "--server",         "mysql", "--json"};
        std::string expected = std::string(VELMAR_CLI) + '\0';
        for (const std::string& a : args) expected += a + '\0';
        Child cli = Headless(args, {});
        const std::string entry = "/proc/" + std::to_string(cli.Pid()) + "/cmdline";
        // Until the exec the entry is still the test's own.
        const auto started = Clock::now();
        while (Slurp(entry) != expected && Seconds(started) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Slurp(entry), expected);
        cli.Input(password + "\n");
        const std::optional<std::string> connected = cli.ReadLine();
        ASSERT_TRUE(connected);
        EXPECT_EQ(Slurp(entry), expected);
        seen.push_back(*connected);
        for (const std::string& line : cli.ReadLines()) seen.push_back(line);
        const std::optional<int> status = cli.WaitFor(60);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
    ExpectNowhere(seen);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    StartQtProgram();
    if (argc == 2 && std::string(argv[1]) == kWizardLogin) return WizardLogsIn() ? 0 : 1;
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Logins to the silent listener are still waiting in the driver.
    ExitIfCallsLeftBehind(status);
    return status;
}

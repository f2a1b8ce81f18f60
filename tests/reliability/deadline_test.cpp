// No endless waits, on the real drivers: a server that accepts and never
// answers, and one that freezes in the middle of a run (the relay passes
// nothing on), with data sources as users write them (no READ_TIMEOUT). The
// login ends within the login timeout plus 2 s, a statement within the
// statement timeout plus 2 s, and a first Ctrl-C ends a statement that waits
// within 2 s. Shortened timeouts keep it quick. The window's side of it is in
// server_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "../servers/run_support.h"
#include "autotest/remedies.h"
#include "child_process.h"
#include "connection/calls.h"
#include "network.h"

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kLogin = 2;
constexpr int kStatement = 3;
const OdbcTimeouts kShort{kLogin, kStatement};
// A deadline is met when the wait ends this soon after it, on a busy machine.
constexpr double kSlack = 0.5;

// The statement the relay freezes at: step 5's first insert.
constexpr const char* kFrozenStatement = "INSERT INTO velmar4_test";

std::string LoginTimeout(int seconds) {
    return "Server neodpověděl na přihlášení do " + std::to_string(seconds) + " sekund.";
}
// A statement given up inside the driver: the server may still carry it out.
std::string StatementTimeout(int seconds) {
    return "Server neodpověděl na příkaz do " + std::to_string(seconds) +
           " sekund. Server jej přesto mohl provést nebo jej může provést ještě později.";
}

class Deadlines : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        Relay().Set(TcpRelay::Mode::Forward);
    }
    void TearDown() override {
        Relay().SetWhenClientSends({}, TcpRelay::Mode::Forward);
        Relay().Set(TcpRelay::Mode::Forward);
    }
    TcpRelay& Relay() { return Net().Relay(GetParam()); }
};

// A server that freezes mid-run: the run ends by itself at the frozen
// statement with the timeout as its verdict. The connection is lost: a later
// call fails at once, and a new login runs the test through.
TEST_P(Deadlines, AFrozenStatementEndsTheRunWithTheTimeout) {
    const Server& s = GetParam();
    TDbTestThread runner;
    OdbcConnection conn(kShort);
    Prepare(runner, conn, Through(Dsn("relay", s), s));
    Relay().SetWhenClientSends(kFrozenStatement, TcpRelay::Mode::Freeze);
    std::optional<Clock::time_point> sent;
    const RunResult r = RunOnce(runner, [&](const std::string& text) {
        if (!sent && text.rfind(kFrozenStatement, 0) == 0) sent = Clock::now();
    });
    ASSERT_TRUE(sent);
    const double waited = Seconds(*sent);
    Measured(std::string(s.name) + ", runner, frozen statement", waited);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.verdict, StatementTimeout(kStatement + 2));
    EXPECT_EQ(r.log.back().step, 5);
    EXPECT_GT(waited, kStatement + 1);
    EXPECT_LT(waited, kStatement + 2 + kSlack);

    EXPECT_FALSE(conn.IsOpen());
    const auto later = Clock::now();
    try {
        conn.Execute("SELECT 1");
        ADD_FAILURE() << "a lost connection took a statement";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.SqlState().c_str(), kStateConnectionLost);
        EXPECT_EQ(TextForDisplay(e.what()),
                  "Spojení s databází bylo ukončeno, protože server neodpověděl do 5 sekund. "
                  "Připojte se znovu.");
    }
    EXPECT_LT(Seconds(later), 0.1);

    Relay().Set(TcpRelay::Mode::Forward);
    Prepare(runner, conn, Through(Dsn("relay", s), s));
    const RunResult healed = RunOnce(runner);
    EXPECT_FALSE(healed.failed) << healed.verdict;
}

// A cancel that comes just after its statement answered: the driver in front
// of the real one holds the answer back until the cancel comes, and lets the
// cancel reach the real driver only after the statement has returned, and
// later still. The cancel reaches no other call of the connection: neither
// the statements after it, in a run past its deadline or stopped, nor a
// disconnect that follows at once.
TEST_P(Deadlines, ALateCancelReachesNoOtherCall) {
    const Server& s = GetParam();
    const std::string log = ::testing::TempDir() + "/latecancel_" + s.name + ".log";
    std::remove(log.c_str());
    setenv("VELMAR_SHIM_LOG", log.c_str(), 1);
    const std::string dsn = Dsn("latecancel", s);
    {
        SCOPED_TRACE("a statement past its deadline, in a run");
        setenv("VELMAR_SHIM_HOLD", "VALUES ('Velmar 4')", 1);
        TDbTestThread runner;
        OdbcConnection conn(kShort);
        Prepare(runner, conn, Through(dsn, s));
        const RunResult r = RunOnce(runner);
        EXPECT_FALSE(r.failed) << r.verdict;
    }
    {
        SCOPED_TRACE("Stop during a statement");
        setenv("VELMAR_SHIM_HOLD", "VALUES ('\"Velmar 4\"')", 1);
        TDbTestThread runner;
        OdbcConnection conn({kLogin, 30});
        Prepare(runner, conn, Through(dsn, s));
        const RunResult r = RunOnce(runner, [&](const std::string& text) {
            if (text.find("\"Velmar 4\"") != std::string::npos) runner.StopRequested = true;
        });
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.verdict, "Test byl přerušen.");
    }
    {
        SCOPED_TRACE("a disconnect right after");
        setenv("VELMAR_SHIM_HOLD", "SELECT 42", 1);
        OdbcConnection conn(kShort);
        conn.Open(dsn, Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
        conn.Execute("SELECT 42");
        conn.Close();
    }
    unsetenv("VELMAR_SHIM_HOLD");
    EXPECT_TRUE(WaitForCancels(5s));
    const std::string events = Slurp(log);
    size_t held = 0, late = 0;
    for (size_t at = 0; (at = events.find("held\n", at)) != std::string::npos; ++at) ++held;
    for (size_t at = 0; (at = events.find("late cancel\n", at)) != std::string::npos; ++at) ++late;
    EXPECT_EQ(held, 3u) << events;
    EXPECT_EQ(late, 3u) << events;
    EXPECT_EQ(events.find("VIOLATION"), std::string::npos) << events;
}

// --- A session's end ---

// The test user's sessions on the server, other than the one asking.
int Sessions(const Server& s) {
    OdbcConnection observer(kShort);
    observer.Open(Env(s.directDsn), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
    const ResultSet r = observer.Select(
        s.kind == MYSQL4 ? "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                               Env("VELMAR_TEST_USER") + "' AND ID <> CONNECTION_ID()"
                         : "SELECT count(*) FROM pg_stat_activity WHERE usename = '" +
                               Env("VELMAR_TEST_USER") + "' AND pid <> pg_backend_pid()");
    return r.rows.at(0).at(0).AsInteger();
}

// When the late-cancel driver last said that a connect returned.
std::optional<Clock::time_point> ConnectReturned(const std::string& log, double waitSeconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(waitSeconds);
    constexpr std::string_view kLine = "connect returned ";
    do {
        const std::string events = Slurp(log);
        if (const size_t at = events.rfind(kLine); at != std::string::npos)
            return Clock::time_point(
                std::chrono::milliseconds(std::stoll(events.substr(at + kLine.size()))));
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < until);
    return std::nullopt;
}

// Waits, bounded, until the threads left in drivers are down to `count`.
bool LeftBehindReturnsTo(int count) {
    const auto until = Clock::now() + 15s;
    while (CallsLeftBehind() != count && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return CallsLeftBehind() == count;
}

// A connect that the driver completes only after the login's deadline: the
// login has failed by then, and the session the server opened meanwhile is
// closed as soon as the driver lets it go.
TEST_P(Deadlines, AConnectThatSucceedsTooLateIsClosedAtOnce) {
    const Server& s = GetParam();
    const int sessions = Sessions(s);
    const int leftBehind = CallsLeftBehind();
    const std::string log = ::testing::TempDir() + "/lateconnect_" + s.name + ".log";
    std::remove(log.c_str());
    setenv("VELMAR_SHIM_LOG", log.c_str(), 1);
    setenv("VELMAR_SHIM_CONNECT_DELAY_MS", "5000", 1);
    OdbcConnection conn(kShort);
    const auto started = Clock::now();
    try {
        conn.Open(Dsn("latecancel", s), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
        ADD_FAILURE() << "logged in";
    } catch (const DbError& e) {
        EXPECT_EQ(TextForDisplay(e.what()), LoginTimeout(kLogin + 2));
    }
    EXPECT_LT(Seconds(started), kLogin + 2 + kSlack);
    // The server has the session while the driver holds the connect.
    EXPECT_EQ(Sessions(s), sessions + 1);
    const auto returned = ConnectReturned(log, 10);
    ASSERT_TRUE(returned);
    while (Sessions(s) != sessions && Clock::now() < *returned + 1500ms)
        std::this_thread::sleep_for(20ms);
    const double gone = std::chrono::duration<double>(Clock::now() - *returned).count();
    Measured(std::string(s.name) + ", a late connect's session gone after the driver's return",
             gone);
    EXPECT_EQ(Sessions(s), sessions);
    EXPECT_LT(gone, 1.0);
    EXPECT_TRUE(LeftBehindReturnsTo(leftBehind));
    unsetenv("VELMAR_SHIM_CONNECT_DELAY_MS");
    unsetenv("VELMAR_SHIM_LOG");
}

// A step fails inside its transaction, and the rollback after the failure
// never answers: the rollback is given up, the verdict is still the step's
// own failure, and the timeout follows it in the log.
TEST_P(Deadlines, ARollbackGivenUpAfterAFailureLeavesTheStepsVerdict) {
    const Server& s = GetParam();
    const int leftBehind = CallsLeftBehind();
    setenv("VELMAR_SHIM_FAIL", "SET ccislo=3", 1);
    setenv("VELMAR_SHIM_ROLLBACK_DELAY_MS", "6000", 1);
    {
        TDbTestThread runner;
        OdbcConnection conn(kShort);
        Prepare(runner, conn, Through(Dsn("latecancel", s), s));
        const RunResult r = RunOnce(runner);
        EXPECT_TRUE(r.failed);
        EXPECT_NE(r.verdict.find("velmar4_no_such_table"), std::string::npos) << r.verdict;
        ASSERT_GE(r.log.size(), 2u);
        EXPECT_EQ(r.log[r.log.size() - 2], (LogEntry{16, r.verdict}));
        EXPECT_EQ(r.log.back(), (LogEntry{16, StatementTimeout(kStatement + 2)}));
        EXPECT_FALSE(conn.IsOpen());
    }
    EXPECT_TRUE(LeftBehindReturnsTo(leftBehind));
    unsetenv("VELMAR_SHIM_ROLLBACK_DELAY_MS");
    unsetenv("VELMAR_SHIM_FAIL");
}

INSTANTIATE_TEST_SUITE_P(Servers, Deadlines, ::testing::Values(kMariaDb, kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

// MariaDB's connection setup sends statements after the connect (the
// character set): they belong to the login and its deadline, not to a
// statement's 30 s.
TEST(LoginDeadline, CoversTheConnectionSetup) {
    REQUIRE_TEST_SERVERS();
    TcpRelay& relay = Net().mariadb;
    relay.Set(TcpRelay::Mode::Forward);
    relay.SetWhenClientSends("character_set_client", TcpRelay::Mode::Freeze);
    OdbcConnection conn({kLogin, 30});
    CodePageFlags flags;
    const auto started = Clock::now();
    try {
        ConnectDatabase(conn, Through(Dsn("relay", kMariaDb), kMariaDb), flags, {});
        ADD_FAILURE() << "logged in";
    } catch (const DbError& e) {
        EXPECT_EQ(TextForDisplay(e.what()), LoginTimeout(kLogin + 2));
        EXPECT_STREQ(e.SqlState().c_str(), kStateLoginTimeout);
    }
    Measured("MariaDB, login frozen at the character set", Seconds(started));
    EXPECT_LT(Seconds(started), kLogin + 2 + kSlack);
    EXPECT_FALSE(conn.IsOpen());
    relay.Set(TcpRelay::Mode::Forward);
}

// A login that fails after its connect (given up at its deadline, or
// interrupted) on a server that is slow to disconnect: Open ends within its
// own deadline all the same, and the session still goes.
TEST(LoginDeadline, ASlowDisconnectAfterAFailedLoginKeepsItsDeadline) {
    REQUIRE_TEST_SERVERS();
    const struct {
        const char* name;
        const char* hold;  // held once per process: each case its own
        std::optional<std::chrono::milliseconds> interruptAfter;
        std::string outcome;
        double bound;  // seconds
    } cases[] = {
        {"given up at the deadline", "SET SESSION lock_wait", std::nullopt,
         LoginTimeout(kLogin + 2), kLogin + 2 + kSlack},
        {"interrupted", "lock_wait_timeout=3", 1000ms, "EAbort", 1.0 + kSlack},
    };
    Net();
    setenv("VELMAR_SHIM_DISCONNECT_DELAY_MS", "3000", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int sessions = Sessions(kMariaDb);
        const int leftBehind = CallsLeftBehind();
        setenv("VELMAR_SHIM_HOLD", c.hold, 1);
        OdbcConnection conn(kShort);
        std::thread interrupter([&] {
            if (!c.interruptAfter) return;
            std::this_thread::sleep_for(*c.interruptAfter);
            conn.Cancel();
        });
        const auto started = Clock::now();
        std::string outcome = "logged in";
        try {
            conn.Open(Dsn("latecancel", kMariaDb), Env("VELMAR_TEST_USER"),
                      Env("VELMAR_TEST_PASSWORD"));
        } catch (const DbError& e) {
            outcome = TextForDisplay(e.what());
        } catch (const EAbort&) {
            outcome = "EAbort";
        }
        const double took = Seconds(started);
        interrupter.join();
        Measured(std::string("MariaDB, failed login with a slow disconnect, ") + c.name, took);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_LT(took, c.bound);
        EXPECT_TRUE(LeftBehindReturnsTo(leftBehind));
        EXPECT_EQ(Sessions(kMariaDb), sessions);
    }
    unsetenv("VELMAR_SHIM_HOLD");
    unsetenv("VELMAR_SHIM_DISCONNECT_DELAY_MS");
}

// --- Calls left behind ---

int Ending(Child& run, double seconds, std::vector<std::string>& lines);

// Waits, bounded, until no call is left inside a driver.
bool NoneLeftBehind() {
    const auto until = Clock::now() + 10s;
    while (CallsLeftBehind() > 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return CallsLeftBehind() == 0;
}

const char* kTooManyLeft =
    "Přihlášení není možné: příliš mnoho dřívějších volání ovladače ODBC stále čeká na server, "
    "který neodpověděl. Ukončete program a spusťte jej znovu.";

// Logins to a server that accepts and never answers, one after another in
// one process (MariaDB's driver waits for the greeting for ever): each leaves
// its thread in the driver, up to the bound; the next is refused at once and
// says what to do. Once the stuck logins end, a good data source logs in.
TEST(LeftBehind, SilentLoginsInARowStopAtTheBound) {
    REQUIRE_TEST_SERVERS();
    TcpRelay& silent = Net().silent;
    silent.Set(TcpRelay::Mode::Cut);
    ASSERT_TRUE(NoneLeftBehind());
    silent.Set(TcpRelay::Mode::Silent);
    OdbcConnection conn({1, 3});
    const auto logIn = [&](const std::string& dsn) {
        try {
            conn.Open(dsn, Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
            return std::string();
        } catch (const DbError& e) {
            return TextForDisplay(e.what());
        }
    };
    for (int i = 1; i <= kMaxLeftBehind; ++i) {
        SCOPED_TRACE("login " + std::to_string(i));
        EXPECT_EQ(logIn(Dsn("silent", kMariaDb)), LoginTimeout(3));
        EXPECT_EQ(CallsLeftBehind(), i);
    }
    const auto refused = Clock::now();
    EXPECT_EQ(logIn(Env("VELMAR_TEST_DSN_MARIADB")), kTooManyLeft);
    EXPECT_LT(Seconds(refused), 0.1);
    EXPECT_EQ(CallsLeftBehind(), kMaxLeftBehind);

    silent.Set(TcpRelay::Mode::Cut);
    EXPECT_TRUE(NoneLeftBehind());
    silent.Set(TcpRelay::Mode::Silent);
    EXPECT_EQ(logIn(Env("VELMAR_TEST_DSN_MARIADB")), "");
    EXPECT_NO_THROW(conn.Execute("SELECT 1"));
}

// With this argument the test program logs in through a driver entry with
// Threading=3, where the driver manager takes one lock for every call of the
// process; a statement freezes inside the driver and keeps that lock. Each
// later login then ends within its deadline, saying that an earlier call still
// holds the driver and that the program must be restarted, up to the bound.
// One line per login.
constexpr const char* kThreading3 = "--threading3-child";

int Threading3Child() {
    TcpRelay& relay = Net().mariadb;
    OdbcConnection frozen({1, 1});
    frozen.Open(Dsn("threading3", kMariaDb), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
    frozen.LoginDone();
    relay.SetWhenClientSends("SELECT 1", TcpRelay::Mode::Freeze);
    try {
        frozen.Execute("SELECT 1");
        std::puts("answered");
    } catch (const DbError& e) {
        std::puts(TextForDisplay(e.what()).c_str());
    }
    // Until a login is refused at the bound, or one gets through.
    for (;;) {
        const auto started = Clock::now();
        OdbcConnection conn({1, 1});
        try {
            conn.Open(Env("VELMAR_TEST_DSN_MARIADB"), Env("VELMAR_TEST_USER"),
                      Env("VELMAR_TEST_PASSWORD"));
            std::printf("logged in\n");
            break;
        } catch (const DbError& e) {
            std::printf("%.1f %s\n", Seconds(started), TextForDisplay(e.what()).c_str());
            std::fflush(stdout);
            if (Seconds(started) < 1) break;
        }
    }
    std::fflush(stdout);
    ExitIfCallsLeftBehind(0);
    return 0;
}

TEST(LeftBehind, ADriverHeldByAStuckCallIsSaidPlainly) {
    REQUIRE_TEST_SERVERS();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    Child child(self, {kThreading3}, {});
    std::vector<std::string> lines;
    const auto started = Clock::now();
    ASSERT_EQ(Ending(child, 60, lines), 0) << child.Errors();
    Measured("MariaDB, Threading=3, a frozen statement and the logins after it", Seconds(started));
    const std::string held =
        "Ovladač ODBC je stále zablokován dřívějším voláním, na které server neodpověděl. "
        "Ukončete program a spusťte jej znovu.";
    // The frozen statement and its cancel are left behind: every login after
    // them waits its deadline out and says why, until the bound refuses one.
    ASSERT_EQ(lines.size(), static_cast<size_t>(1 + (kMaxLeftBehind - 2) + 1));
    EXPECT_EQ(lines[0], StatementTimeout(3));
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), held) << lines[i];
        EXPECT_LT(std::stod(lines[i]), 3 + kSlack) << lines[i];
    }
    EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1), kTooManyLeft);
    EXPECT_LT(std::stod(lines.back()), 0.1);
}

// --- FreeTDS on the TDS test server ---

// The TDS test server's faults, switched by replacing its control file whole.
void TdsFaults(const std::string& text) {
    const std::string control = Env("VELMAR_TEST_TDS_CONTROL");
    const std::string next = control + ".next";
    std::ofstream(next, std::ios::binary) << text;
    ASSERT_EQ(std::rename(next.c_str(), control.c_str()), 0);
}

// With this argument and a data source's variable the test program logs in
// there once as MS SQL Server and prints how long it took, the outcome and
// the remedy, one line each; a login left inside FreeTDS for good stays in
// that process.
constexpr const char* kFreeTdsLogin = "--freetds-login-child";

int FreeTdsLoginChild(const char* dsnVariable) {
    OdbcConnection conn(kShort);
    const LoginRequest login{
        {Env(dsnVariable), Env("VELMAR_TEST_USER"), MSSQL7, CharsetChoice::Auto},
        Env("VELMAR_TEST_PASSWORD")};
    CodePageFlags flags;
    const auto started = Clock::now();
    std::string outcome = "logged in", remedy;
    try {
        ConnectDatabase(conn, login, flags, {});
    } catch (const DbError& e) {
        outcome = TextForDisplay(e.what());
        remedy = LoginRemedy(login, conn, e).value_or("");
    }
    std::printf("%.2f\n%s\n%s\n", Seconds(started), outcome.c_str(), remedy.c_str());
    std::fflush(stdout);
    ExitIfCallsLeftBehind(0);
    return 0;
}

// A server that accepts and never answers, not even the prelogin. With
// TDS_Version set, FreeTDS's own login timeout ends the login; left to it,
// FreeTDS tries the next version after that timeout and then waits for ever:
// our deadline ends the login all the same, the remedy says what to set, and
// the program still ends.
TEST(FreeTds, ASilentLoginEndsWithinItsDeadline) {
    REQUIRE_TEST_SERVERS();
    const struct {
        const char* name;
        const char* dsn;
        std::string outcome;
        bool namesTdsVersion;
    } cases[] = {
        {"TDS_Version=7.4", "VELMAR_TEST_DSN_MSSQL_SILENT",
         "[unixODBC][FreeTDS][SQL Server]Timeout expired", false},
        {"TDS version left to the driver", "VELMAR_TEST_DSN_MSSQL_SILENT_AUTO",
         LoginTimeout(kLogin + 2), true},
    };
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child child(self, {kFreeTdsLogin, c.dsn}, {});
        std::vector<std::string> lines;
        ASSERT_EQ(Ending(child, kLogin + 10, lines), 0) << child.Errors();
        ASSERT_EQ(lines.size(), 3u);
        const double took = std::stod(lines[0]);
        Measured(std::string("FreeTDS, silent login, ") + c.name, took);
        EXPECT_LT(took, kLogin + 2 + kSlack);
        EXPECT_EQ(lines[1], c.outcome);
        const std::string& remedy = lines[2];
        EXPECT_TRUE(remedy.starts_with("server neodpověděl včas")) << remedy;
        EXPECT_EQ(remedy.find("v datovém zdroji " + Env(c.dsn) + " uveďte TDS_Version=7.4") !=
                      std::string::npos,
                  c.namesTdsVersion)
            << remedy;
    }
}

// A statement the server stops answering: FreeTDS's query timeout sends an
// attention. Acknowledged, the statement is cancelled and the connection
// goes on; never acknowledged, our deadline gives the statement up and the
// connection with it. Stop during the statement, with the product's
// statement timeout, cancels it through our cancel, which FreeTDS sends as an
// attention too.
TEST(FreeTds, AStalledStatementIsCancelledOrGivenUp) {
    REQUIRE_TEST_SERVERS();
    const struct {
        const char* name;
        const char* attention;
        bool stop;
        std::string verdict;
        double bound;
        bool stillOpen;
    } cases[] = {
        {"attention acknowledged", "ack", false, "[FreeTDS][SQL Server]Timeout expired",
         kStatement + 2 + kSlack, true},
        {"Stop", "ack", true, "Test byl přerušen.", 2.0, true},
        // Last: the session given up keeps the run lock until FreeTDS lets go.
        {"attention ignored", "ignore", false, StatementTimeout(kStatement + 2),
         kStatement + 2 + kSlack, false},
    };
    const int leftBehind = CallsLeftBehind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TdsFaults("");
        TDbTestThread runner;
        OdbcConnection conn(c.stop ? OdbcTimeouts{kLogin, 30} : kShort);
        Prepare(runner, conn, Login("VELMAR_TEST_DSN_MSSQL", MSSQL7));
        TdsFaults(std::string("stall_at=") + kFrozenStatement + "\nstall_attention=" + c.attention +
                  "\n");
        std::optional<Clock::time_point> sent;
        const RunResult r = RunOnce(runner, [&](const std::string& text) {
            if (sent || text.rfind(kFrozenStatement, 0) != 0) return;
            sent = Clock::now();
            if (c.stop) runner.StopRequested = true;
        });
        TdsFaults("");
        ASSERT_TRUE(sent) << r.verdict;
        const double waited = Seconds(*sent);
        Measured(std::string("FreeTDS, stalled statement, ") + c.name, waited);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.log.back().step, 5);
        EXPECT_LT(waited, c.bound);
        EXPECT_EQ(conn.IsOpen(), c.stillOpen);
        if (c.stillOpen) {
            EXPECT_NO_THROW(conn.Execute("SELECT 1"));
            const RunResult next = RunOnce(runner);
            EXPECT_FALSE(next.failed) << next.verdict;
        }
    }
    // FreeTDS gives the statement up after a second timeout of its own.
    EXPECT_TRUE(LeftBehindReturnsTo(leftBehind));
}

// --- The headless runner ---

// The headless runner on `dsn`, with the shortened timeouts or the product's.
Child Runner(const std::string& dsn, const Server& s, bool shortTimeouts) {
    std::vector<std::pair<std::string, std::string>> environment{
        {"VELMAR_DB_PASSWORD", Env("VELMAR_TEST_PASSWORD")},
        {"VELMAR_TEST_TIMEOUTS",
         shortTimeouts ? std::to_string(kLogin) + "," + std::to_string(kStatement) : ""}};
    return Child(VELMAR_CLI,
                 {"--dsn", dsn, "--user", Env("VELMAR_TEST_USER"), "--server",
                  s.kind == MYSQL4 ? "mysql" : "pgsql", "--charset", "cp1250"},
                 environment);
}

// The rest of its output and its exit status within `seconds`; -1 for one
// that did not end or ended by a signal.
int Ending(Child& run, double seconds, std::vector<std::string>& lines) {
    const auto started = Clock::now();
    while (auto line = run.ReadLine(seconds - Seconds(started))) lines.push_back(*line);
    const std::optional<int> status = run.WaitFor(seconds - Seconds(started));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The runner ends by itself with its message and status, its output whole,
// also with a call abandoned inside the driver at its end.
TEST_P(Deadlines, HeadlessRunnerEndsBothWaitsByItself) {
    const Server& s = GetParam();
    {
        SCOPED_TRACE("silent login");
        const auto started = Clock::now();
        const std::string dsn = Dsn("silent", s);
        Child run = Runner(dsn, s, true);
        std::vector<std::string> lines;
        EXPECT_EQ(Ending(run, kLogin + 10, lines), 2);
        Measured(std::string(s.name) + ", headless runner, silent login", Seconds(started));
        EXPECT_LT(Seconds(started), kLogin + 2 + kSlack + 0.5);
        const std::string remedy =
            "Co upravit: server neodpověděl včas: zkontrolujte, že běží a není přetížený, a síť "
            "k němu (datový zdroj " +
            dsn + ").\n";
        if (s.kind == MYSQL4) {
            EXPECT_EQ(run.Errors(), LoginTimeout(kLogin + 2) + "\n" + remedy);
        } else {
            // libpq's own timeout comes first.
            const std::string errors = run.Errors();
            EXPECT_NE(errors.find("timeout expired"), std::string::npos) << errors;
            EXPECT_TRUE(errors.size() > remedy.size() &&
                        errors.compare(errors.size() - remedy.size(), remedy.size(), remedy) == 0)
                << errors;
        }
    }
    {
        SCOPED_TRACE("frozen run");
        Relay().SetWhenClientSends(kFrozenStatement, TcpRelay::Mode::Freeze);
        Child run = Runner(Dsn("relay", s), s, true);
        ASSERT_TRUE(run.ReadUntil(kFrozenStatement, 30));
        const auto sent = Clock::now();
        std::vector<std::string> lines;
        EXPECT_EQ(Ending(run, kStatement + 10, lines), 1);
        Measured(std::string(s.name) + ", headless runner, frozen statement", Seconds(sent));
        EXPECT_LT(Seconds(sent), kStatement + 2 + kSlack);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), StatementTimeout(kStatement + 2));
        Relay().Set(TcpRelay::Mode::Forward);
    }
}

// A first Ctrl-C during a statement that waits ends the run as stopped within
// 2 s; a second one ends the program at once. The product's timeouts (30 s)
// are not what ends it.
TEST_P(Deadlines, HeadlessRunnerInterruptsEndAFrozenStatement) {
    const Server& s = GetParam();
    for (const int interrupts : {1, 2}) {
        SCOPED_TRACE(std::to_string(interrupts) + " Ctrl-C");
        Relay().SetWhenClientSends(kFrozenStatement, TcpRelay::Mode::Freeze);
        Child run = Runner(Dsn("relay", s), s, false);
        ASSERT_TRUE(run.ReadUntil(kFrozenStatement, 30));
        std::this_thread::sleep_for(2500ms);
        const auto interrupted = Clock::now();
        kill(run.Pid(), SIGINT);
        if (interrupts == 2) {
            std::this_thread::sleep_for(100ms);
            kill(run.Pid(), SIGINT);
        }
        std::vector<std::string> lines;
        const int status = Ending(run, 10, lines);
        const double took = Seconds(interrupted);
        Measured(
            std::string(s.name) + ", headless runner, " + std::to_string(interrupts) + " Ctrl-C",
            took);
        EXPECT_LT(took, interrupts == 1 ? 2.0 : 0.5);
        if (interrupts == 1) {
            EXPECT_EQ(status, 1);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "Test byl přerušen.");
        } else {
            EXPECT_EQ(status, 130);
        }
        Relay().Set(TcpRelay::Mode::Forward);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == kThreading3) return Threading3Child();
    if (argc == 3 && std::string(argv[1]) == kFreeTdsLogin) return FreeTdsLoginChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Logins to the silent listener are still waiting in the driver.
    ExitIfCallsLeftBehind(status);
    return status;
}

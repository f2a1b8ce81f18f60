// Faults of the network and of the server, shown to the real drivers through
// a relay of our own, and the password kept out of everything a run leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "../servers/run_support.h"
#include "../wizard/wizard_person.h"
#include "dialogs/msgdlgtesthook.h"
#include "relay.h"

using namespace velmar;
using namespace velmar::testing;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real connection with a hook before every statement; keeps the last
// message the driver gave.
class TappedConnection : public Connection {
  public:
    explicit TappedConnection(OdbcTimeouts timeouts = {}) : inner(timeouts) {}
    OdbcConnection inner;
    std::function<void(int number, const std::string& sql)> before;
    int count = 0;
    std::string lastError;

    void Open(const std::string& d, const std::string& u, const std::string& p) override {
        Pass([&] { inner.Open(d, u, p); });
    }
    void Close() override { inner.Close(); }
    bool IsOpen() const override { return inner.IsOpen(); }
    void Execute(const std::string& sql) override {
        Before(sql);
        Pass([&] { inner.Execute(sql); });
    }
    ResultSet Select(const std::string& sql) override {
        Before(sql);
        ResultSet r;
        Pass([&] { r = inner.Select(sql); });
        return r;
    }
    void BeginTrans() override {
        Pass([&] { inner.BeginTrans(); });
    }
    void CommitTrans() override {
        Pass([&] { inner.CommitTrans(); });
    }
    void RollbackTrans() override {
        Pass([&] { inner.RollbackTrans(); });
    }
    bool InTransaction() const override { return inner.InTransaction(); }
    void Cancel() override { inner.Cancel(); }

  private:
    void Before(const std::string& sql) {
        if (before) before(++count, sql);
    }
    template <class F>
    void Pass(F f) {
        try {
            f();
        } catch (const DbError& e) {
            lastError = e.what();
            throw;
        }
    }
};

struct Server {
    const char* name;
    ServerKind kind;
    const char* directDsn;  // environment variable with the test servers' DSN
};

const Server kMariaDb{"MariaDB", MYSQL4, "VELMAR_TEST_DSN_MARIADB"};
const Server kPostgres{"PostgreSQL", PGSQL8, "VELMAR_TEST_DSN_PG"};

// One relay per server and a private copy of the user data sources with
// entries through the relays, a closed port and a silent listener.
struct Network {
    TcpRelay mariadb{std::stoi(Env("VELMAR_TEST_MARIADB_PORT"))};
    TcpRelay postgres{std::stoi(Env("VELMAR_TEST_PG_PORT"))};
    TcpRelay silent{TcpRelay::ClosedPort()};
    std::filesystem::path ini;

    Network() {
        silent.Set(TcpRelay::Mode::Silent);
        ini = std::filesystem::path(::testing::TempDir()) / "reliability_odbc.ini";
        std::ofstream out(ini, std::ios::binary);
        out << Slurp(Env("ODBCINI")) << "\n";
        const auto my = [&](const char* name, int port, const char* extra) {
            out << "[" << name << "]\nDriver=MariaDB Unicode\nSERVER=127.0.0.1\nPORT=" << port
                << "\nDATABASE=" << Env("VELMAR_TEST_MARIADB_DATABASE") << "\n"
                << extra << "\n";
        };
        const auto pg = [&](const char* name, int port) {
            out << "[" << name << "]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=" << port
                << "\nDatabase=" << Env("VELMAR_TEST_PG_DATABASE")
                << "\nConnSettings=SET client_encoding TO 'WIN1250'\nLFConversion=0\n\n";
        };
        my("relay_MariaDB", mariadb.Port(), "READ_TIMEOUT=5\nWRITE_TIMEOUT=5\n");
        pg("relay_PostgreSQL", postgres.Port());
        const int closed = TcpRelay::ClosedPort();
        my("closed_MariaDB", closed, "");
        pg("closed_PostgreSQL", closed);
        my("silent_MariaDB", silent.Port(), "");
        pg("silent_PostgreSQL", silent.Port());
        out.close();
        // unixODBC reads ODBCINI anew for every connection.
        setenv("ODBCINI", ini.c_str(), 1);
    }
    TcpRelay& Relay(const Server& s) { return s.kind == MYSQL4 ? mariadb : postgres; }
};

Network& Net() {
    static Network network;
    return network;
}

std::string Dsn(const char* prefix, const Server& s) {
    return std::string(prefix) + "_" + s.name;
}

LoginRequest Through(const std::string& dsn, const Server& s) {
    return {dsn, Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"), s.kind,
            CharsetChoice::Cp1250};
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
    TappedConnection conn;
    Prepare(runner, conn.inner, login);
    runner.Connection = &conn;
    conn.count = 0;
    conn.before = [](int, const std::string&) {};
    ASSERT_FALSE(RunOnce(runner).failed);
    const int total = conn.count;
    ASSERT_GT(total, 20);

    for (const int cutAt : {1, 2, total / 4, total / 2, 3 * total / 4, total}) {
        SCOPED_TRACE("cut before statement " + std::to_string(cutAt));
        Prepare(runner, conn.inner, login);
        runner.Connection = &conn;
        conn.count = 0;
        conn.lastError.clear();
        conn.before = [&](int n, const std::string&) {
            if (n == cutAt) relay.Set(TcpRelay::Mode::Cut);
        };
        const auto started = Clock::now();
        const RunResult cut = RunOnce(runner);
        EXPECT_LT(Seconds(started), 30.0);
        EXPECT_TRUE(cut.failed);
        EXPECT_FALSE(conn.lastError.empty());
        EXPECT_EQ(cut.verdict, TextForDisplay(conn.lastError));

        relay.Set(TcpRelay::Mode::Forward);
        conn.before = {};
        Prepare(runner, conn.inner, login);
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
    TappedConnection conn({15, kTimeout});
    Prepare(runner, conn.inner, login);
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
    EXPECT_EQ(r.verdict, TextForDisplay(conn.lastError));
    EXPECT_GE(took, kTimeout - 0.5);
    EXPECT_LT(took, 30.0) << r.verdict;
}

// A server that stops answering without closing: MariaDB's driver gives up
// after its READ_TIMEOUT; every driver's statement can be left by the person
// (a second Ctrl-C in the headless runner, tested below).
TEST_P(Faults, FrozenServerEndsWithAnErrorWhereTheDriverHasAReadTimeout) {
    const Server& s = GetParam();
    if (s.kind != MYSQL4) GTEST_SKIP() << "psqlODBC offers no read timeout";
    TcpRelay& relay = Net().Relay(s);
    TDbTestThread runner;
    TappedConnection conn;
    Prepare(runner, conn.inner, Through(Dsn("relay", s), s));
    runner.Connection = &conn;
    conn.before = [&](int n, const std::string&) {
        if (n == 10) relay.Set(TcpRelay::Mode::Freeze);
    };
    const auto started = Clock::now();
    const RunResult r = RunOnce(runner);
    EXPECT_LT(Seconds(started), 60.0);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.verdict, TextForDisplay(conn.lastError));
}

// A closed port and a listener that never answers: the login fails with the
// driver's message within the login timeout.
TEST_P(Faults, UnreachableServerFailsWithinTheLoginTimeout) {
    const Server& s = GetParam();
    constexpr int kLogin = 3;
    for (const char* prefix : {"closed", "silent"}) {
        SCOPED_TRACE(prefix);
        // MariaDB's driver (3.1.15) applies the login timeout to the TCP
        // connect only and waits for the server's greeting without any limit,
        // READ_TIMEOUT or not: a known gap, not tested.
        if (s.kind == MYSQL4 && std::string(prefix) == "silent") continue;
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
    relay.CutWhenClientSends("autocommit=1");
    try {
        conn.CommitTrans();
        ADD_FAILURE() << "the commit passed";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Lost connection"), std::string::npos) << e.what();
    }
    relay.CutWhenClientSends({});
    EXPECT_TRUE(conn.InTransaction());
}

// The headless runner on a frozen server: the first Ctrl-C asks to stop (the
// statement still waits), the second ends the program at once.
TEST(HeadlessRunner, SecondInterruptEndsAFrozenRunAtOnce) {
    REQUIRE_TEST_SERVERS();
    TcpRelay& relay = Net().postgres;
    relay.Set(TcpRelay::Mode::Forward);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string dsn = Dsn("relay", kPostgres), user = Env("VELMAR_TEST_USER");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        setenv("VELMAR_DB_PASSWORD", Env("VELMAR_TEST_PASSWORD").c_str(), 1);
        execl(VELMAR_CLI, VELMAR_CLI, "--dsn", dsn.c_str(), "--user", user.c_str(), "--server",
              "pgsql", nullptr);
        _exit(127);
    }
    close(out[1]);
    // The first log line: the run is under way.
    char ch = 0;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') {
    }
    relay.Set(TcpRelay::Mode::Freeze);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "a stop request alone cannot end a frozen run";
    const auto started = Clock::now();
    kill(pid, SIGINT);
    bool ended = false;
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && Seconds(started) < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    relay.Set(TcpRelay::Mode::Forward);
    close(out[0]);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running after the second Ctrl-C";
    }
    EXPECT_LT(Seconds(started), 2.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

// --- The password ---

// Runs a shell command; its output and status.
std::pair<int, std::string> Shell(const std::string& command, const std::string& input) {
    const std::string in = ::testing::TempDir() + "/secret_in";
    std::ofstream(in, std::ios::binary) << input;
    FILE* p = popen((command + " <" + in + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = pclose(p);
    std::filesystem::remove(in);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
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
        Prepare(runner, conn, {dsn, user, password, MYSQL4, CharsetChoice::Auto});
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
        // Its process list entry, read while it waits for the password.
        FILE* p = popen(("exec " + std::string(VELMAR_CLI) + " --password-stdin --dsn " + dsn +
                         " --user " + user + " --server mysql >/dev/null 2>&1")
                            .c_str(),
                        "w");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string cmd = Slurp(entry.path() / "cmdline");
            if (cmd.find(VELMAR_CLI) != std::string::npos) seen.push_back(cmd);
        }
        fputs((password + "\n").c_str(), p);
        fflush(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string cmd = Slurp(entry.path() / "cmdline");
            if (cmd.find(VELMAR_CLI) != std::string::npos) seen.push_back(cmd);
        }
        EXPECT_EQ(pclose(p), 0);
    }
    ExpectNowhere(seen);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

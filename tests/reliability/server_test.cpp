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

// The real connection with a hook before every statement.
class TappedConnection : public Connection {
  public:
    explicit TappedConnection(OdbcTimeouts timeouts = {}) : inner(timeouts) {}
    OdbcConnection inner;
    std::function<void(int number, const std::string& sql)> before;
    int count = 0;

    void Open(const std::string& d, const std::string& u, const std::string& p) override {
        inner.Open(d, u, p);
    }
    void Close() override { inner.Close(); }
    bool IsOpen() const override { return inner.IsOpen(); }
    void Execute(const std::string& sql) override {
        Before(sql);
        inner.Execute(sql);
    }
    ResultSet Select(const std::string& sql) override {
        Before(sql);
        return inner.Select(sql);
    }
    void BeginTrans() override { inner.BeginTrans(); }
    void CommitTrans() override { inner.CommitTrans(); }
    void RollbackTrans() override { inner.RollbackTrans(); }
    bool InTransaction() const override { return inner.InTransaction(); }
    void Cancel() override { inner.Cancel(); }

  private:
    void Before(const std::string& sql) {
        if (before) before(++count, sql);
    }
};

struct Server {
    const char* name;
    ServerKind kind;
    const char* directDsn;  // environment variable with the test servers' DSN
    // The driver's own words for a connection lost under a statement, and for
    // a statement sent on a connection already lost.
    std::vector<std::string> lost;
    const char* lockTimeout;  // the server's words for a lock wait past the timeout
};

const Server kMariaDb{"MariaDB",
                      MYSQL4,
                      "VELMAR_TEST_DSN_MARIADB",
                      {"Lost connection to server during query", "Server has gone away",
                       "Connection reset by peer", "Connection not open"},
                      "Lock wait timeout exceeded"};
const Server kPostgres{"PostgreSQL",
                       PGSQL8,
                       "VELMAR_TEST_DSN_PG",
                       {"server closed the connection unexpectedly", "connection lost"},
                       "canceling statement due to statement timeout"};

void PrintTo(const Server& s, std::ostream* out) {
    *out << s.name;
}

bool SaysOneOf(const std::string& verdict, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return verdict.find(w) != std::string::npos; });
}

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
    EXPECT_NE(r.verdict.find(s.lockTimeout), std::string::npos) << r.verdict;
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
    EXPECT_TRUE(SaysOneOf(r.verdict, s.lost)) << r.verdict;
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

// --- The headless runner ---

// A program run as a child process, with pipes for its standard input and
// output and `environment` added to ours. Its output pipe holds only 4 KiB: a
// program that writes more waits until the test has read it.
class Child {
  public:
    Child(const char* program, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& environment) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto named = [&](const auto& v) { return entry.rfind(v.first + "=", 0) == 0; };
            if (std::none_of(environment.begin(), environment.end(), named))
                env.emplace_back(entry);
        }
        for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
        std::vector<char*> envp, argv{const_cast<char*>(program)};
        for (std::string& e : env) envp.push_back(e.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        envp.push_back(nullptr);
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execve(program, argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child() {
        close(in_);
        close(out_);
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    void Input(const std::string& text) {
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // One line of its output without the line break; nothing at its end.
    std::optional<std::string> ReadLine() {
        std::string line;
        char ch = 0;
        while (read(out_, &ch, 1) == 1) {
            if (ch == '\n') return line;
            line += ch;
        }
        if (line.empty()) return std::nullopt;
        return line;
    }
    std::vector<std::string> ReadLines() {
        std::vector<std::string> lines;
        while (auto line = ReadLine()) lines.push_back(*line);
        return lines;
    }
    // Its wait status once it has ended within `seconds`.
    std::optional<int> WaitFor(double seconds) {
        const auto started = Clock::now();
        int status = 0;
        while (!status_) {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (Seconds(started) >= seconds)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::optional<int> status_;
};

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

// The headless runner on a frozen server: the first Ctrl-C asks to stop (the
// statement still waits), the second ends the program at once.
TEST(HeadlessRunner, SecondInterruptEndsAFrozenRunAtOnce) {
    REQUIRE_TEST_SERVERS();
    TcpRelay& relay = Net().postgres;
    relay.Set(TcpRelay::Mode::Forward);
    Child cli = Headless(RunnerArgs(Dsn("relay", kPostgres), "pgsql"), {PasswordVariable()});
    // The first log line: the run is under way.
    ASSERT_TRUE(cli.ReadLine());
    relay.Set(TcpRelay::Mode::Freeze);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(cli.Pid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(cli.WaitFor(0)) << "a stop request alone cannot end a frozen run";
    const auto started = Clock::now();
    kill(cli.Pid(), SIGINT);
    const std::optional<int> status = cli.WaitFor(5);
    relay.Set(TcpRelay::Mode::Forward);
    ASSERT_TRUE(status) << "still running after the second Ctrl-C";
    EXPECT_LT(Seconds(started), 2.0);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 130);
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
    std::setlocale(LC_NUMERIC, "C");
    if (argc == 2 && std::string(argv[1]) == kWizardLogin) return WizardLogsIn() ? 0 : 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The headless runner as administrators and scripts use it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/test_env.h"

using velmar::testing::Env;

namespace {

struct CliResult {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the CLI with the password on standard input (never as an argument).
CliResult RunCli(const std::string& args, const std::string& password, bool viaEnvironment = false,
                 const std::string& environment = "") {
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "/cli_in", out = dir + "/cli_out", err = dir + "/cli_err";
    std::ofstream(in, std::ios::binary) << password << "\n";
    std::string cmd = "unset VELMAR_DB_PASSWORD; ";
    if (viaEnvironment) cmd += "VELMAR_DB_PASSWORD=" + Quote(password) + " ";
    cmd +=
        environment + " " + Quote(VELMAR_CLI) + " " + args + " <" + in + " >" + out + " 2>" + err;
    CliResult r;
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

std::string Args(const char* dsnVariable, const char* server, const char* extra = "") {
    return "--dsn " + Quote(Env(dsnVariable)) + " --user " + Quote(Env("VELMAR_TEST_USER")) +
           " --server " + server + " " + extra;
}

}  // namespace

TEST(Cli, JsonEventsOfAPassingRun) {
    const CliResult r = RunCli(Args("VELMAR_TEST_DSN_MARIADB", "mysql", "--charset utf8 --json"),
                               Env("VELMAR_TEST_PASSWORD"), true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<QJsonObject> events;
    for (std::string line; std::getline(lines, line);) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        ASSERT_TRUE(doc.isObject()) << line;
        events.push_back(doc.object());
    }
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0]["event"].toString(), "connected");
    EXPECT_FALSE(events[0]["useCp1250"].toBool());
    EXPECT_TRUE(events[0]["useUtf8"].toBool());
    EXPECT_EQ(events[1]["event"].toString(), "start");
    EXPECT_EQ(events[1]["steps"].toInt(), 18);
    EXPECT_EQ(events[2]["text"].toString(),
              QString::fromUtf8("### Nastavení kódové stránky pro komunikaci"));
    EXPECT_EQ(events[4]["text"].toString(), "\r\n");
    const QJsonObject done = events.back();
    EXPECT_EQ(done["event"].toString(), "done");
    EXPECT_FALSE(done["failed"].toBool());
    EXPECT_EQ(done["text"].toString(),
              QString::fromUtf8("Tato databáze splňuje požadavky na instalaci programu Velmar 4."));
    EXPECT_NE(r.out.find("\"text\":\"+ OK.\\r\\n\""), std::string::npos);
}

TEST(Cli, ExitStatusAndOutput) {
    const std::string password = Env("VELMAR_TEST_PASSWORD");
    const struct {
        std::string args;
        std::string password;
        int status;
        const char* lastOutLine;
        const char* errPart;
    } cases[] = {
        {Args("VELMAR_TEST_DSN_PG", "pgsql"), password, 0,
         "Tato databáze splňuje požadavky na instalaci programu Velmar 4.", ""},
        {Args("VELMAR_TEST_DSN_PG_DEFAULT", "pgsql"), password, 1,
         "Error while executing the query", ""},
        {Args("VELMAR_TEST_DSN_MARIADB", "mysql", "--password-stdin"), "Wrong-Secret-8472", 2, "",
         "Access denied"},
        {Args("VELMAR_TEST_DSN_MARIADB", "oracle"), password, 2, "", "--server must be"},
        {"--dsn x --user y", password, 2, "", "required"},
        {"--dsn x --bogus", password, 2, "", "velmar4-dbtest-cli: Unknown option 'bogus'.\n"},
        {Args("VELMAR_TEST_DSN_MARIADB", "mysql", "--charset latin2"), password, 2, "",
         "--charset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = RunCli(c.args, c.password);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string last = r.out.substr(0, r.out.size() ? r.out.size() - 1 : 0);
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        EXPECT_EQ(last, c.lastOutLine);
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        // The password shows nowhere.
        EXPECT_EQ((r.out + r.err).find(c.password), std::string::npos);
    }
}

// VELMAR_DB_PASSWORD comes before standard input; a line that ends in CR LF
// gives the password without the CR.
TEST(Cli, PasswordSources) {
    const std::string right = Env("VELMAR_TEST_PASSWORD"), wrong = "Wrong-Secret-5531";
    const struct {
        std::string environment, input;
        int status;
    } cases[] = {
        {"VELMAR_DB_PASSWORD=" + Quote(wrong), right, 2},
        {"VELMAR_DB_PASSWORD=" + Quote(right), wrong, 0},
        {"", right + "\r", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment + " with " + c.input);
        const CliResult r =
            RunCli(Args("VELMAR_TEST_DSN_PG", "pgsql"), c.input, false, c.environment);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

// On a terminal the password is asked for without echo; the echo is back once
// it has been read.
TEST(Cli, PasswordPromptOnATerminalDoesNotEcho) {
    const std::string password = Env("VELMAR_TEST_PASSWORD"), dsn = Env("VELMAR_TEST_DSN_PG"),
                      user = Env("VELMAR_TEST_USER");
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsetenv("VELMAR_DB_PASSWORD");
        execl(VELMAR_CLI, VELMAR_CLI, "--dsn", dsn.c_str(), "--user", user.c_str(), "--server",
              "pgsql", nullptr);
        _exit(127);
    }
    // What the terminal shows, read until `done` or for 30 s at the most.
    std::string shown;
    const auto readUntil = [&](const std::function<bool()>& done) {
        const auto started = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
            pollfd p{terminal, POLLIN, 0};
            char buf[4096];
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(terminal, buf, sizeof buf);
            if (n <= 0) return;  // the program has ended
            shown.append(buf, static_cast<size_t>(n));
        }
    };
    const auto echoes = [&] {
        termios t{};
        return tcgetattr(terminal, &t) == 0 && (t.c_lflag & ECHO) != 0;
    };
    readUntil([&] { return shown.find("Heslo: ") != std::string::npos && !echoes(); });
    EXPECT_NE(shown.find("Heslo: "), std::string::npos) << shown;
    EXPECT_FALSE(echoes());
    ASSERT_EQ(write(terminal, (password + "\n").data(), password.size() + 1),
              static_cast<ssize_t>(password.size() + 1));
    // The first log line comes after the terminal has been given back.
    readUntil([&] { return shown.find("###") != std::string::npos; });
    EXPECT_TRUE(echoes());
    readUntil([] { return false; });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_EQ(shown.find(password), std::string::npos);
}

TEST(Cli, ListsDataSourcesWithTheirScope) {
    const CliResult r = RunCli("--list-dsn", "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(Env("VELMAR_TEST_DSN_MARIADB") + "\tMariaDB Unicode\tuser\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(Env("VELMAR_TEST_DSN_MARIADB_SYS") + "\tMariaDB Unicode\tsystem\n"),
              std::string::npos);
    const CliResult v = RunCli("--version", "");
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("velmar4-dbtest-cli"), std::string::npos);
}

TEST(Cli, CzechRegionalSettingsShowACommaButSendAFullStop) {
    // The drivers must still parse the number right: the run passes.
    const CliResult r = RunCli(Args("VELMAR_TEST_DSN_PG", "pgsql"), Env("VELMAR_TEST_PASSWORD"),
                               false, "LC_ALL=cs_CZ.UTF-8");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("INSERT INTO velmar4_test (rcislo) VALUES (12.3456)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n12,3456\n"), std::string::npos);
}

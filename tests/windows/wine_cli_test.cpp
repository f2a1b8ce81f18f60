// The Windows headless runner under Wine against the throwaway servers, beside
// the Linux one: Wine's odbc32 hands its calls to this machine's unixODBC and
// drivers, so the two see the same data sources and servers.
//   VELMAR_WINDOWS_CLI  the cross-built velmar4-dbtest-cli.exe
//   WINE                the wine program (with WINEPREFIX set up by the caller)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "../reliability/child_process.h"
#include "../servers/run_support.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

struct Ran {
    std::string out, errors;
    int status = -1;  // -1: did not end in time
    double seconds = 0;
};

// Runs a program to its end (at most `bound` seconds) with `input` on its
// standard input.
Ran RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& environment,
             const std::string& input = {}, double bound = 120) {
    const auto started = Clock::now();
    Child child(program.c_str(), args, environment);
    if (!input.empty()) child.Input(input);
    Ran ran;
    while (auto line = child.ReadLine(bound - Seconds(started))) ran.out += *line + "\n";
    const std::optional<int> status = child.WaitFor(bound - Seconds(started));
    ran.seconds = Seconds(started);
    ran.errors = child.Errors();
    if (status && WIFEXITED(*status)) ran.status = WEXITSTATUS(*status);
    return ran;
}

std::string LinuxCli() {
    return VELMAR_CLI;
}

// The same arguments to both programs, the Windows one through Wine.
std::pair<Ran, Ran> RunBoth(const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& environment,
                            const std::string& input = {}) {
    std::vector<std::string> wineArgs{Env("VELMAR_WINDOWS_CLI")};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    return {RunToEnd(LinuxCli(), args, environment, input),
            RunToEnd(Env("WINE"), wineArgs, environment, input)};
}

std::vector<std::pair<std::string, std::string>> WithPassword() {
    return {{"VELMAR_DB_PASSWORD", Env("VELMAR_TEST_PASSWORD")}};
}

std::vector<std::string> Login(const std::string& dsn, const char* server,
                               std::initializer_list<const char*> more = {}) {
    std::vector<std::string> args{"--dsn",    dsn,   "--user", Env("VELMAR_TEST_USER"),
                                  "--server", server};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A statement as the MariaDB server's administrator; false when it failed.
bool MariaDbAdmin(const std::string& sql) {
    const std::string command = "mariadb --no-defaults -S '" + Env("VELMAR_TEST_MARIADB_SOCKET") +
                                "' -u" + Env("VELMAR_TEST_MARIADB_ADMIN") + " -e \"" + sql + "\"";
    return std::system(command.c_str()) == 0;
}

class WindowsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        if (Env("VELMAR_WINDOWS_CLI").empty() || Env("WINE").empty())
            GTEST_SKIP() << "VELMAR_WINDOWS_CLI and WINE name the program and Wine";
        Net();  // the silent listener and its data sources
    }
};

// Whole runs, passing and failing, a login that fails and bad usage: the
// Windows program's output is the Linux one's byte for byte, and so is its
// exit status.
TEST_F(WindowsCli, RunsAreTheLinuxProgramsByteForByte) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"MariaDB, cp1250", Login(Env("VELMAR_TEST_DSN_MARIADB"), "mysql", {"--charset", "cp1250"}),
         0},
        {"MariaDB, utf8", Login(Env("VELMAR_TEST_DSN_MARIADB"), "mysql", {"--charset", "utf8"}), 0},
        {"MariaDB, detected", Login(Env("VELMAR_TEST_DSN_MARIADB"), "mysql"), 0},
        {"PostgreSQL", Login(Env("VELMAR_TEST_DSN_PG"), "pgsql"), 0},
        {"PostgreSQL, JSON", Login(Env("VELMAR_TEST_DSN_PG"), "pgsql", {"--json"}), 0},
        // Wine's ODBC hands the calls to this machine's FreeTDS.
        {"MS SQL Server", Login(Env("VELMAR_TEST_DSN_MSSQL"), "mssql"), 0},
        {"MS SQL Server, JSON", Login(Env("VELMAR_TEST_DSN_MSSQL"), "mssql", {"--json"}), 0},
        // standard_conforming_strings on: step 6 fails, with its remedy.
        {"PostgreSQL at its defaults", Login(Env("VELMAR_TEST_DSN_PG_DEFAULT"), "pgsql"), 1},
        {"a port nothing listens on", Login(Env("VELMAR_TEST_DSN_MARIADB_CLOSED"), "mysql"), 2},
        {"bad usage", {"--server", "oracle"}, 2},
        {"the data sources", {"--list-dsn"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [linux, windows] = RunBoth(c.args, WithPassword());
        EXPECT_EQ(linux.status, c.status) << linux.errors;
        EXPECT_EQ(windows.status, c.status) << windows.errors;
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.errors, linux.errors);
    }
}

// The password as the first line of standard input.
TEST_F(WindowsCli, PasswordFromStandardInput) {
    ASSERT_EQ(std::getenv("VELMAR_DB_PASSWORD"), nullptr);
    const auto [linux, windows] =
        RunBoth(Login(Env("VELMAR_TEST_DSN_PG"), "pgsql"), {}, Env("VELMAR_TEST_PASSWORD") + "\n");
    EXPECT_EQ(linux.status, 0) << linux.errors;
    EXPECT_EQ(windows.status, 0) << windows.errors;
    EXPECT_EQ(windows.out, linux.out);
}

// A Czech Windows, where the ANSI code page is Windows-1250: a data source
// whose name is Windows-1250 bytes is listed readably and logged in to with
// its name typed as a person types it; the server's Czech message in a cp1250
// session, and the remedy naming the source, are shown readably.
TEST_F(WindowsCli, CzechWindowsShowsItsWindows1250Texts) {
    const std::string name =
        "zkou\x9A"
        "ka";  // "zkouška" in Windows-1250
    const std::string ini = ::testing::TempDir() + "/wine_cli_odbc.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[" << name << "]\nDriver=MariaDB Unicode\nSERVER=127.0.0.1\nPORT="
            << Env("VELMAR_TEST_MARIADB_PORT")
            << "\nDATABASE=" << Env("VELMAR_TEST_MARIADB_DATABASE")
            << "\nINITSTMT=SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')\n";
    }
    auto environment = WithPassword();
    environment.push_back({"ODBCINI", ini});
    environment.push_back({"LC_ALL", "cs_CZ.UTF-8"});

    const auto [linuxList, windowsList] = RunBoth({"--list-dsn"}, environment);
    EXPECT_EQ(windowsList.out.rfind("zkouška\tMariaDB Unicode\tuser\n", 0), 0u) << windowsList.out;
    EXPECT_EQ(windowsList.out, linuxList.out);

    // Typed in a Czech console, the name reaches the program in Windows-1250.
    const auto run = [&] {
        const Ran linux =
            RunToEnd(LinuxCli(), Login(name, "mysql", {"--charset", "cp1250"}), environment);
        std::vector<std::string> wineArgs{Env("VELMAR_WINDOWS_CLI")};
        for (const std::string& a : Login("zkouška", "mysql", {"--charset", "cp1250"}))
            wineArgs.push_back(a);
        const Ran windows = RunToEnd(Env("WINE"), wineArgs, environment);
        EXPECT_EQ(windows.status, 1) << windows.errors;
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.errors, linux.errors);
        return windows;
    };
    // Step 6 fails on the source's NO_BACKSLASH_ESCAPES: its remedy names it.
    const Ran english = run();
    EXPECT_NE(english.errors.find("datového zdroje zkouška."), std::string::npos) << english.errors;
    // The server's own words, Czech in the cp1250 session.
    ASSERT_TRUE(MariaDbAdmin("SET GLOBAL lc_messages = 'cs_CZ'"));
    const struct Restore {
        ~Restore() { MariaDbAdmin("SET GLOBAL lc_messages = DEFAULT"); }
    } restore;
    const Ran czech = run();
    EXPECT_NE(czech.out.find("Vaše syntaxe je nějaká divná"), std::string::npos) << czech.out;
}

// A server that accepts and never answers: the login ends within its
// deadline, under Wine as on Linux (shortened timeouts: 1 s, deadline 3 s).
TEST_F(WindowsCli, SilentServerEndsWithinTheDeadline) {
    const std::vector<std::pair<std::string, std::string>> environment{
        {"VELMAR_DB_PASSWORD", "x"}, {"VELMAR_TEST_TIMEOUTS", "1,1"}};
    const std::vector<std::string> args = Login(Dsn("silent", kMariaDb), "mysql");
    const Ran linux = RunToEnd(LinuxCli(), args, environment);
    // Wine's own start with its ODBC, measured right before.
    const Ran listing = RunToEnd(Env("WINE"), {Env("VELMAR_WINDOWS_CLI"), "--list-dsn"}, {});
    ASSERT_EQ(listing.status, 0);
    std::vector<std::string> wineArgs{Env("VELMAR_WINDOWS_CLI")};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    const Ran windows = RunToEnd(Env("WINE"), wineArgs, environment);
    Measured("Wine, start of the program and its ODBC", listing.seconds);
    Measured("Wine, silent login", windows.seconds);
    Measured("Linux, silent login", linux.seconds);
    EXPECT_EQ(windows.status, 2);
    EXPECT_EQ(windows.errors, linux.errors);
    EXPECT_LT(windows.seconds - listing.seconds, 3 + 0.5);
}

}  // namespace

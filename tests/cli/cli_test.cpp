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
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "support/test_env.h"

using velmar::testing::Env;
using velmar::testing::ScratchNameTaken;

namespace {

// What one run of the CLI left behind. A caller checks status first, then the two streams, which
// RunCli keeps apart so a test can say which of them a message belongs to.
struct CliResult {
    // The exit code from 0 to 255. It stays -1 when the shell command did not end by a normal
    // exit, so such a run matches no expected status.
    int status = -1;
    std::string out, err;
};

// Reads the bytes unchanged, so CR LF pairs in a log can be compared exactly. A file that cannot
// be opened gives an empty string and no error, which is why callers look for expected text in the
// result.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at LF and drops it: "a\nb\n" gives two lines, not three, and an empty text gives none.
// Callers must therefore check for emptiness before they take front() or back(). A CR before the
// LF stays in the line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Makes one shell word of any text. Inside single quotes the shell changes nothing, so just the
// quote itself needs care: it closes the string, adds an escaped quote and opens the string again.
// For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every password the tests give the runner.
std::set<std::string>& Passwords() {
    // Created at the first call, so it does not depend on the order in which the file's globals
    // are set up. It is a set because the same password is given in many runs and needs one search
    // per report.
    static std::set<std::string> passwords;
    return passwords;
}

// The folder every report of the tests goes to, and how many were asked for.
std::string ReportsFolder() {
    return ::testing::TempDir() + "/reports";
}
// Counts calls of ReportPath, not files. The tear-down below compares it with the files found, so
// each call needs a name of its own and a run that really leaves a report there.
int g_reportsAsked = 0;

// The path for a report named `name`, in that folder.
std::string ReportPath(const std::string& name) {
    // Counted when the path is handed out, before the run. A test that may skip a case has to
    // decide that before it asks for a path, or the final count will be one too high.
    ++g_reportsAsked;
    return ReportsFolder() + "/" + name + ".txt";
}

// Not one report holds any password, whether it was piped, in the
// environment or typed.
class NoReportHoldsAPassword : public ::testing::Environment {
  public:
    void SetUp() override {
        // Files left by an earlier run of the test program would upset the count in TearDown, so
        // the folder starts empty. It is created here because the tests hand the runner paths
        // inside it.
        std::filesystem::remove_all(ReportsFolder());
        std::filesystem::create_directories(ReportsFolder());
    }
    void TearDown() override {
        // Runs after the last test, when the set of passwords is complete. Each report is
        // therefore searched for the passwords of every test that ran, not just for the one its
        // own run was given.
        int reports = 0;
        for (const auto& entry : std::filesystem::directory_iterator(ReportsFolder())) {
            ++reports;
            const std::string text = Slurp(entry.path().string());
            for (const std::string& password : Passwords())
                EXPECT_EQ(text.find(password), std::string::npos)
                    << entry.path() << " holds the password " << password;
        }
        // Keeps the search from passing on too little: a report that was never written, or two
        // tests sharing one name, makes the count too low. An extra file left in the folder makes
        // it too high.
        EXPECT_EQ(reports, g_reportsAsked);
        std::printf("%d reports searched for %zu passwords\n", reports, Passwords().size());
    }
};
// Registered while globals are initialised, so it is in place before the tests start. GoogleTest
// takes ownership of the object and deletes it, so nothing here may. The variable exists just to
// give the call a place at namespace scope.
const auto* const kPasswordSearch = ::testing::AddGlobalTestEnvironment(new NoReportHoldsAPassword);

// Runs the CLI with the password on standard input (never as an argument).
CliResult RunCli(const std::string& args, const std::string& password, bool viaEnvironment = false,
                 const std::string& environment = "") {
    // An empty password, as --list-dsn and --version are run with, is left out: an empty string is
    // found at position 0 of every text, so each report would seem to hold it.
    if (!password.empty()) Passwords().insert(password);
    const std::string dir = ::testing::TempDir();
    // The names are the same for each run, so the next call overwrites these files. The output is
    // copied into the result before returning, and two calls must not overlap.
    const std::string in = dir + "/cli_in", out = dir + "/cli_out", err = dir + "/cli_err";
    // The password always goes to standard input, even when viaEnvironment also puts it in the
    // variable. The stream is a temporary that closes at the end of the statement, so the file is
    // complete before the shell opens it.
    std::ofstream(in, std::ios::binary) << password << "\n";
    // The tests' own environment may hold this variable, and it would win over standard input.
    // Clearing it first means that the runner sees it just when viaEnvironment or the environment
    // argument sets it.
    std::string cmd = "unset VELMAR_DB_PASSWORD; ";
    if (viaEnvironment) cmd += "VELMAR_DB_PASSWORD=" + Quote(password) + " ";
    // The environment argument is placed unquoted before the program, where the shell reads
    // NAME=value words as settings for this one command. Its caller must quote the value. The args
    // are unquoted too, since they hold several words, so each value in them must be quoted where
    // it needs it.
    cmd +=
        environment + " " + Quote(VELMAR_CLI) + " " + args + " <" + in + " >" + out + " 2>" + err;
    CliResult r;
    const int rc = std::system(cmd.c_str());
    // system() gives a wait status, not the exit code: an exit with 2 arrives as an encoded value
    // that WEXITSTATUS turns back into 2. A failed system() call returns -1, which does not count
    // as a normal exit and so also ends as -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// Takes the name of the variable that holds the data source, not the data source itself. The
// server and extra go in as they are, so extra can carry several options. The password is left to
// RunCli, which keeps it off the command line.
std::string Args(const char* dsnVariable, const char* server, const std::string& extra = "") {
    return "--dsn " + Quote(Env(dsnVariable)) + " --user " + Quote(Env("VELMAR_TEST_USER")) +
           " --server " + server + " " + extra;
}

}  // namespace

TEST(Cli, JsonEventsOfAPassingRun) {
    const std::string report = ReportPath("json");
    const CliResult r =
        RunCli(Args("VELMAR_TEST_DSN_MARIADB", "mysql", "--charset utf8 --json --report " + report),
               Env("VELMAR_TEST_PASSWORD"), true);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<QJsonObject> events;
    // Each line has to parse as an object by itself, so a script can read the output line by line.
    // Line breaks inside a log text must thus arrive escaped.
    for (std::string line; std::getline(lines, line);) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        ASSERT_TRUE(doc.isObject()) << line;
        events.push_back(doc.object());
    }
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0]["event"].toString(), "connected");
    EXPECT_FALSE(events[0]["useCp1250"].toBool());
    EXPECT_TRUE(events[0]["useUtf8"].toBool());
    // What the connection knows about itself, as the report has it.
    const QJsonObject connected = events[0];
    EXPECT_EQ(connected["server"].toString(), "mysql");
    EXPECT_EQ(connected["dbmsName"].toString(), "MariaDB");
    EXPECT_EQ(connected["databaseName"].toString(), "velmar");
    EXPECT_EQ(connected["charset"].toString(), "utf8mb3");
    EXPECT_EQ(connected["driverName"].toString(), "libmaodbc.so");
    // Versions differ between machines, so the test takes them from the connected event and
    // demands the same ones in the report. The check for an empty value stops the two from
    // agreeing merely because both lack it.
    const auto member = [&](const char* name) {
        const std::string value = connected[name].toString().toStdString();
        EXPECT_FALSE(value.empty()) << name;
        return value;
    };
    const std::string text = Slurp(report);
    for (const std::string& line :
         {"Databázový server: MariaDB " + member("dbmsVersion") + "\n",
          "Ovladač ODBC: libmaodbc.so " + member("driverVersion") + "\n",
          "Správce ovladačů ODBC: " + member("driverManagerVersion") + "\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(events[1]["event"].toString(), "start");
    EXPECT_EQ(events[1]["steps"].toInt(), 18);
    EXPECT_EQ(events[2]["text"].toString(),
              QString::fromUtf8("### Nastavení kódové stránky pro komunikaci"));
    EXPECT_EQ(events[4]["text"].toString(), "\r\n");
    // Taken from the end, because the number of log events in between is not fixed here.
    const QJsonObject done = events.back();
    EXPECT_EQ(done["event"].toString(), "done");
    EXPECT_FALSE(done["failed"].toBool());
    EXPECT_EQ(done["text"].toString(),
              QString::fromUtf8("Tato databáze splňuje požadavky na instalaci programu Velmar 4."));
    // Looks at the raw output, not at the parsed text, to see the CR LF of a log line written as
    // the escapes \r\n within the JSON string.
    EXPECT_NE(r.out.find("\"text\":\"+ OK.\\r\\n\""), std::string::npos);
}

// Pins the meaning of the exit status: 0 when the database passes, 1 when the test ran and the
// database failed it, 2 when the login or the options were refused or the report could not be
// written. In that last case the verdict is still printed, so status 2 alone does not mean that
// nothing ran.
TEST(Cli, ExitStatusAndOutput) {
    const std::string password = Env("VELMAR_TEST_PASSWORD");
    const struct {
        std::string args;
        std::string password;
        int status;
        // The last line on standard output. An empty string stands for the runs that stop before
        // they print a log.
        const char* lastOutLine;
        // Found anywhere in standard error. An empty string matches every text, so those cases
        // check nothing here.
        const char* errPart;
    } cases[] = {
        {Args("VELMAR_TEST_DSN_PG", "pgsql"), password, 0,
         "Tato databáze splňuje požadavky na instalaci programu Velmar 4.", ""},
        {Args("VELMAR_TEST_DSN_PG_DEFAULT", "pgsql"), password, 1,
         "Error while executing the query", ""},
        {Args("VELMAR_TEST_DSN_MSSQL", "mssql"), password, 0,
         "Tato databáze splňuje požadavky na instalaci programu Velmar 4.", ""},
        {Args("VELMAR_TEST_DSN_MARIADB", "mysql", "--password-stdin"), "Wrong-Secret-8472", 2, "",
         "Access denied"},
        {Args("VELMAR_TEST_DSN_MARIADB", "oracle"), password, 2, "", "--server must be"},
        {"--dsn x --user y", password, 2, "", "required"},
        {"--dsn x --bogus", password, 2, "", "velmar4-dbtest-cli: Unknown option 'bogus'.\n"},
        {Args("VELMAR_TEST_DSN_MARIADB", "mysql", "--charset latin2"), password, 2, "",
         "--charset"},
        // A report that cannot be written: the run is shown, the status says so.
        {Args("VELMAR_TEST_DSN_PG", "pgsql", "--report /nonexistent-folder/r.txt"), password, 2,
         "Tato databáze splňuje požadavky na instalaci programu Velmar 4.",
         "velmar4-dbtest-cli: Zprávu o testu nelze uložit do souboru /nonexistent-folder/r.txt: "
         "dočasný soubor v adresáři /nonexistent-folder nelze vytvořit (soubor neexistuje).\n"},
        {Args("VELMAR_TEST_DSN_PG", "pgsql", "--report="), password, 2, "",
         "--report needs a file name."},
        {"--list-dsn --report r.txt", password, 2, "", "--report goes with a test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = RunCli(c.args, c.password);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Takes off the final newline, then keeps what follows the last one left: "a\nb\n" becomes
        // "a\nb" and then "b". Output of a single line has no newline left and is kept whole, and
        // the test on size() keeps empty output from running below zero.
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
    // The two sources disagree in the first two cases, so the status tells which was used: a wrong
    // variable fails with 2 although standard input is right, and a right variable passes although
    // standard input is wrong. In the third, the added CR and RunCli's own newline make the CR LF
    // ending.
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
        // The variable comes through the last argument and viaEnvironment stays false. Otherwise
        // RunCli would put the input's password into the variable as well.
        const CliResult r =
            RunCli(Args("VELMAR_TEST_DSN_PG", "pgsql"), c.input, false, c.environment);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

// On a terminal the password is asked for without echo; the echo is back once
// it has been read.
TEST(Cli, PasswordPromptOnATerminalDoesNotEcho) {
    const std::string password = Env("VELMAR_TEST_PASSWORD"), dsn = Env("VELMAR_TEST_DSN_PG"),
                      user = Env("VELMAR_TEST_USER"), report = ReportPath("typed");
    // This test starts the program itself, so it must add the password to the set that RunCli
    // otherwise fills, or the report would not be searched for it.
    Passwords().insert(password);
    int terminal = -1;
    // The child gets a new terminal as its standard input, output and error; the parent holds the
    // other end in `terminal`. A redirected file, as RunCli uses, could not show whether the
    // program turns echo off.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With the variable set the program would have no need to ask. The change is made in the
        // child and leaves the test process as it was.
        unsetenv("VELMAR_DB_PASSWORD");
        // No shell is involved, so the values are passed as they are, without Quote.
        execl(VELMAR_CLI, VELMAR_CLI, "--dsn", dsn.c_str(), "--user", user.c_str(), "--server",
              "pgsql", "--report", report.c_str(), nullptr);
        // Reached just when the program could not be started. _exit leaves at once, so the child
        // copy of the test program neither goes on with the tests nor runs their exit handlers.
        _exit(127);
    }
    // What the terminal shows, read until `done` or for 30 s at the most.
    std::string shown;
    // Returns when `done` holds, when the program has ended or when the time is up, and does not
    // say which, so callers check their condition again. The 100 ms limit on poll matters: a
    // change of the echo setting sends no bytes, and without the limit `done` would not be asked
    // again until some arrived.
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
    // Both ends of the pair share one set of terminal settings, so the parent can read here what
    // the child has set. A failed query counts as no echo.
    const auto echoes = [&] {
        termios t{};
        return tcgetattr(terminal, &t) == 0 && (t.c_lflag & ECHO) != 0;
    };
    // Waits for the prompt and for echo to be off, in whichever order they come. A password sent
    // too early would be echoed by the terminal itself and would appear in `shown`.
    readUntil([&] { return shown.find("Heslo: ") != std::string::npos && !echoes(); });
    EXPECT_NE(shown.find("Heslo: "), std::string::npos) << shown;
    EXPECT_FALSE(echoes());
    // The newline stands for the Enter key and ends the line the program is waiting for, hence the
    // length of size() + 1.
    ASSERT_EQ(write(terminal, (password + "\n").data(), password.size() + 1),
              static_cast<ssize_t>(password.size() + 1));
    // The first log line comes after the terminal has been given back.
    readUntil([&] { return shown.find("###") != std::string::npos; });
    EXPECT_TRUE(echoes());
    // A condition that never holds: reads on until the program ends or the time is up. The output
    // must be drained before waitpid, because a program blocked on a full terminal buffer would
    // not exit.
    readUntil([] { return false; });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Closed after the program has been waited for; closing this end while it still runs would
    // hang up its terminal.
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_EQ(shown.find(password), std::string::npos);
    EXPECT_NE(Slurp(report).find("Výsledek: Test skončil úspěšně\n"), std::string::npos);
}

// The report of a run holds the header, the connection's facts, the log as
// printed, the verdict and the remedy; that of a failed login says so and why.
TEST(Cli, ReportsOfRunsAndOfFailedLogins) {
    const std::string password = Env("VELMAR_TEST_PASSWORD"), user = Env("VELMAR_TEST_USER");
    const struct {
        const char* name;
        // Null stands for a data source that does not exist, and the loop then uses the name
        // velmar_no_such.
        const char* dsnVariable;
        std::string args;
        std::string password;
        bool viaEnvironment;
        // Also decides what the report must hold: with 2 the login failed, so there is an error
        // and a login time but no log; with 0 or 1 there are a log, a verdict and a test time.
        int status;
        const char* result;
        std::string facts;   // a part of the header that names the connection's facts
        const char* remedy;  // a part of it, or none
    } cases[] = {
        {"mariadb-passes", "VELMAR_TEST_DSN_MARIADB", "--server mysql --charset utf8", password,
         true, 0, "Test skončil úspěšně",
         "Databáze: velmar\nKódování spojení: utf8mb3\nZabezpečení spojení: nešifrované\nOvladač "
         "ODBC: libmaodbc.so ",
         nullptr},
        {"pg-passes", "VELMAR_TEST_DSN_PG", "--server pgsql", password, false, 0,
         "Test skončil úspěšně",
         "Databáze: velmar_pg\nKódování spojení: WIN1250\nZabezpečení spojení: nešifrované\n"
         "Ovladač ODBC: psqlodbca.so ",
         nullptr},
        {"pg-fails", "VELMAR_TEST_DSN_PG_DEFAULT", "--server pgsql", password, false, 1,
         "Test skončil neúspěšně", "Databáze: velmar_pgdef\nKódování spojení: UTF8\n",
         "ALTER DATABASE velmar_pgdef SET standard_conforming_strings = off;"},
        {"mariadb-fails", "VELMAR_TEST_DSN_MARIADB_NOBS", "--server mysql --charset cp1250",
         password, true, 1, "Test skončil neúspěšně",
         "Databáze: velmar\nKódování spojení: cp1250\nZabezpečení spojení: nešifrované\nOvladač "
         "ODBC: libmaodbc.so ",
         "vypněte NO_BACKSLASH_ESCAPES"},
        {"mariadb-wrong-password", "VELMAR_TEST_DSN_MARIADB", "--server mysql", "Wrong-Secret-8472",
         false, 2, "Přihlášení k databázi se nezdařilo", "Databázový server: nezjištěno\n",
         "ALTER USER 'velmar'@'%' IDENTIFIED BY"},
        {"mssql-passes", "VELMAR_TEST_DSN_MSSQL", "--server mssql", password, false, 0,
         "Test skončil úspěšně", "\nDatabáze: velmar\n", nullptr},
        {"mssql-wrong-password", "VELMAR_TEST_DSN_MSSQL", "--server mssql", "Wrong-Secret-8472",
         false, 2, "Přihlášení k databázi se nezdařilo", "Databázový server: nezjištěno\n",
         "ALTER LOGIN [velmar] WITH PASSWORD"},
        {"no-such-source", nullptr, "--server pgsql", password, true, 2,
         "Přihlášení k databázi se nezdařilo", "Ovladač ODBC: nezjištěno\n",
         "datový zdroj velmar_no_such neexistuje"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dsn = c.dsnVariable ? Env(c.dsnVariable) : "velmar_no_such";
        const std::string path = ReportPath(c.name);
        // An earlier report there is replaced whole.
        const std::string stale = "an earlier report\n";
        {
            // 5000 lines of 18 bytes make 90,000 bytes. A runner that wrote a shorter report over
            // the start without cutting the file would leave old lines at the end, and the search
            // for `stale` would find them. The inner block closes the file before the runner
            // starts.
            std::ofstream old(path, std::ios::binary);
            for (int i = 0; i < 5000; ++i) old << stale;
        }
        const CliResult r = RunCli("--dsn " + Quote(dsn) + " --user " + Quote(user) + " " + c.args +
                                       " --report " + Quote(path),
                                   c.password, c.viaEnvironment);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string report = Slurp(path);
        EXPECT_EQ(report.find(stale), std::string::npos);
        // Checks the parts by their text and leaves out what varies between machines, such as the
        // driver's version after its name. The newlines at the start tie a part to the beginning
        // of a line.
        for (const std::string& part :
             {std::string("Velmar 4 - Test databáze\nProgram: velmar4-dbtest-cli "),
              "\nDatový zdroj: " + dsn + "\nUživatel: " + user + "\n", c.facts,
              "\nVýsledek: " + std::string(c.result) + "\n"})
            EXPECT_NE(report.find(part), std::string::npos) << part << "\nin\n" << report;
        const std::vector<std::string> err = Lines(r.err);
        // Points at the newline before the result line, not at its first letter. In
        // "log\nVýsledek: X\nverdict\n" it is 3; the search from result + 1 then finds the end of
        // the result line, and the tail begins with "verdict".
        const size_t result = report.find("\nVýsledek: ");
        ASSERT_NE(result, std::string::npos);
        // What follows the result line: the verdict or the login's error, the
        // remedy as it was shown, the time.
        std::vector<std::string> tail = Lines(report.substr(report.find('\n', result + 1) + 1));
        ASSERT_GE(tail.size(), 2u);
        // The tail is taken apart from the back: first the time, then the remedy if there is one.
        // What remains is the verdict or the login error, so the order of these steps matters.
        const std::string took = tail.back();
        tail.pop_back();
        EXPECT_TRUE(took.starts_with(c.status == 2 ? "Trvání přihlášení: " : "Trvání testu: ") &&
                    took.ends_with(" ms"))
            << took;
        if (c.remedy) {
            ASSERT_FALSE(err.empty());
            // The report and the screen must give the remedy in the same words, so the whole lines
            // are compared; the part in the table then shows that it is the right remedy for the
            // case.
            EXPECT_EQ(tail.back(), err.back());
            EXPECT_NE(tail.back().find(c.remedy), std::string::npos) << tail.back();
            tail.pop_back();
        } else {
            EXPECT_EQ(report.find("Co upravit"), std::string::npos);
        }
        // Puts back the newlines that Lines took off, so a text of several lines can be compared
        // in one piece.
        std::string said;
        for (const std::string& line : tail) said += line + "\n";
        if (c.status == 2) {
            ASSERT_FALSE(err.empty());
            // Standard error opens with the login error, the remedy being its last line. The
            // report must repeat that error in full and have no log heading, as no test was run.
            EXPECT_EQ(said, err.front() + "\n");
            EXPECT_EQ(report.find("Průběh testu:"), std::string::npos);
            continue;
        }
        // The log as it was printed, and its last text the verdict.
        const std::string logHeading = "\nPrůběh testu:\n";
        const size_t log = report.find(logHeading);
        ASSERT_NE(log, std::string::npos);
        // Compares byte for byte. If the program printed "a\n", the report has "a\n\nVýsledek: ",
        // and `result` is the second newline; the cut therefore keeps the log's own final newline
        // and leaves out the blank line's.
        EXPECT_EQ(report.substr(log + logHeading.size(), result - log - logHeading.size()), r.out);
        EXPECT_TRUE(r.out.ends_with(said)) << said;
    }
}

TEST(Cli, ListsDataSourcesWithTheirScope) {
    // Listing needs no login, so the password is empty. Each line has three fields with tabs
    // between them: the data source, its driver and its scope. One source of each scope is looked
    // for, and others may be present.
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
    // The newlines on both sides demand a line of its own, so this is the value as displayed and
    // cannot be a piece of the statement above, which must keep the full stop for the server.
    EXPECT_NE(r.out.find("\n12,3456\n"), std::string::npos);
}

namespace {

// One failure and the advice it must lead to. The remedies spell out names of databases, users and
// data sources, such as velmar_pgdef, so the environment behind the VELMAR_TEST_ variables and the
// table must be changed together.
struct KnownFailure {
    const char* name;
    std::string args;
    std::string password;
    // 1 when the test ran and failed, 2 when the login failed. It also tells where the remedy goes
    // with --json: into the done event for 1, to standard error for 2.
    int status;
    const char* remedy;   // a part of it that names the fix
    // Null where none is expected; the warning checks are then left out.
    const char* warning;  // a part of the warning, where one comes first
};

// Like Args, but for a login other than the usual one. The user is given by its name, while the
// data source is still given by its variable.
std::string AsUser(const char* dsnVariable, const char* user, const char* server) {
    return "--dsn " + Quote(Env(dsnVariable)) + " --user " + Quote(user) + " --server " + server;
}

}  // namespace

TEST(Cli, KnownFailuresEndWithWhatToChange) {
    const std::string password = Env("VELMAR_TEST_PASSWORD");
    const std::string nocreate = Env("VELMAR_TEST_NOCREATE_USER");
    const std::string nocreatePassword = Env("VELMAR_TEST_NOCREATE_PASSWORD");
    const KnownFailure cases[] = {
        {"PostgreSQL at its defaults", Args("VELMAR_TEST_DSN_PG_DEFAULT", "pgsql"), password, 1,
         "ALTER DATABASE velmar_pgdef SET standard_conforming_strings = off;", nullptr},
        {"PostgreSQL without WIN1250", Args("VELMAR_TEST_DSN_PG_NOENC", "pgsql"), password, 1,
         "v datovém zdroji velmar_pg_noenc kódování WIN1250: ConnSettings=SET client_encoding TO "
         "'WIN1250'",
         nullptr},
        {"MariaDB with NO_BACKSLASH_ESCAPES", Args("VELMAR_TEST_DSN_MARIADB_NOBS", "mysql"),
         password, 1, "vypněte NO_BACKSLASH_ESCAPES", nullptr},
        {"MariaDB, no right to create",
         AsUser("VELMAR_TEST_DSN_MARIADB", nocreate.c_str(), "mysql"), nocreatePassword, 1,
         "GRANT ALL PRIVILEGES ON `velmar`.* TO 'velmar_nocreate'@'%';", nullptr},
        {"PostgreSQL, no right to create", AsUser("VELMAR_TEST_DSN_PG", nocreate.c_str(), "pgsql"),
         nocreatePassword, 1, "GRANT CREATE ON SCHEMA public TO velmar_nocreate;", nullptr},
        {"MS SQL Server, no right to create",
         AsUser("VELMAR_TEST_DSN_MSSQL", nocreate.c_str(), "mssql"), nocreatePassword, 1,
         "v databázi [velmar] spusťte GRANT CREATE TABLE TO [velmar_nocreate]; GRANT ALTER ON "
         "SCHEMA::dbo TO [velmar_nocreate];",
         nullptr},
        {"MS SQL Server, wrong password", Args("VELMAR_TEST_DSN_MSSQL", "mssql"),
         "Wrong-Secret-8472", 2, "ALTER LOGIN [velmar] WITH PASSWORD = 'heslo';", nullptr},
        {"MS SQL Server, no such database", Args("VELMAR_TEST_DSN_MSSQL_NODB", "mssql"), password,
         2,
         "založte databázi (CREATE DATABASE [velmar_missing];) a uživatele v ní (CREATE USER "
         "[velmar] FOR LOGIN [velmar];), nebo v datovém zdroji velmar_mssql_nodb opravte klíč "
         "Database.",
         nullptr},
        {"MS SQL Server, closed port", Args("VELMAR_TEST_DSN_MSSQL_CLOSED", "mssql"), password, 2,
         "v datovém zdroji velmar_mssql_closed opravte klíče Server a Port.", nullptr},
        {"MariaDB, wrong password", Args("VELMAR_TEST_DSN_MARIADB", "mysql"), "Wrong-Secret-8472",
         2, "ALTER USER 'velmar'@'%' IDENTIFIED BY", nullptr},
        {"PostgreSQL, wrong password", Args("VELMAR_TEST_DSN_PG", "pgsql"), "Wrong-Secret-8472", 2,
         "ALTER ROLE velmar LOGIN PASSWORD", nullptr},
        {"MariaDB, no such database", Args("VELMAR_TEST_DSN_MARIADB_NODB", "mysql"), password, 2,
         "GRANT ALL PRIVILEGES ON `velmar_missing`.*", nullptr},
        {"PostgreSQL, no such database", Args("VELMAR_TEST_DSN_PG_NODB", "pgsql"), password, 2,
         "CREATE DATABASE velmar_missing OWNER velmar;", nullptr},
        {"MariaDB, closed port", Args("VELMAR_TEST_DSN_MARIADB_CLOSED", "mysql"), password, 2,
         "v datovém zdroji velmar_mariadb_closed opravte klíče SERVER a PORT.", nullptr},
        {"PostgreSQL, closed port", Args("VELMAR_TEST_DSN_PG_CLOSED", "pgsql"), password, 2,
         "v datovém zdroji velmar_pg_closed opravte klíče Servername a Port.", nullptr},
        {"no such data source", "--dsn velmar_no_such --user velmar --server pgsql", password, 2,
         "datový zdroj velmar_no_such neexistuje", nullptr},
        {"driver library missing", Args("VELMAR_TEST_DSN_NODRIVER", "mysql"), password, 2,
         "nainstalujte ovladač ODBC", nullptr},
        {"MariaDB tested as PostgreSQL", Args("VELMAR_TEST_DSN_MARIADB", "pgsql"), password, 1,
         "zvolte typ serveru MySQL, datový zdroj velmar_mariadb vede na MariaDB.",
         "Zvolený typ serveru je PostgreSQL, ale datový zdroj vede na server MariaDB."},
        {"MariaDB tested as MS SQL Server", Args("VELMAR_TEST_DSN_MARIADB", "mssql"), password, 1,
         "zvolte typ serveru MySQL, datový zdroj velmar_mariadb vede na MariaDB.",
         "Zvolený typ serveru je MS SQL Server, ale datový zdroj vede na server MariaDB."},
        {"PostgreSQL tested as MySQL", Args("VELMAR_TEST_DSN_PG", "mysql"), password, 2,
         "zvolte typ serveru PostgreSQL, datový zdroj velmar_pg vede na PostgreSQL.",
         "Zvolený typ serveru je MySQL, ale datový zdroj vede na server PostgreSQL."},
        {"MS SQL Server tested as MySQL", Args("VELMAR_TEST_DSN_MSSQL", "mysql"), password, 2,
         "zvolte typ serveru MS SQL Server, datový zdroj velmar_mssql vede na Microsoft SQL "
         "Server.",
         "Zvolený typ serveru je MySQL, ale datový zdroj vede na server Microsoft SQL Server."},
        {"MS SQL Server tested as PostgreSQL", Args("VELMAR_TEST_DSN_MSSQL", "pgsql"), password, 1,
         "zvolte typ serveru MS SQL Server, datový zdroj velmar_mssql vede na Microsoft SQL "
         "Server.",
         "Zvolený typ serveru je PostgreSQL, ale datový zdroj vede na server Microsoft SQL "
         "Server."},
        // TLS refused, as the real drivers word it.
        {"MariaDB, certificate of another CA",
         Args("VELMAR_TEST_DSN_MARIADB_TLS_WRONG_CA", "mysql"), password, 2,
         "datový zdroj velmar_mariadb_tls_wrongca věří: v klíči SSLCA uveďte soubor s certifikátem "
         "autority",
         nullptr},
        {"PostgreSQL, certificate of another CA", Args("VELMAR_TEST_DSN_PG_TLS_WRONG_CA", "pgsql"),
         password, 2,
         "datový zdroj velmar_pg_tls_wrongca věří: v klíči pqopt nastavte sslrootcert=", nullptr},
        {"PostgreSQL, a name the certificate lacks",
         Args("VELMAR_TEST_DSN_PG_TLS_WRONG_NAME", "pgsql"), password, 2,
         "jméno serveru v klíči Servername datového zdroje velmar_pg_tls_wrongname v certifikátu "
         "serveru není",
         nullptr},
        {"PostgreSQL, a plain session refused", Args("VELMAR_TEST_DSN_PG_PLAIN_REFUSED", "pgsql"),
         password, 2,
         "server nepřijímá nešifrované spojení: nastavte v datovém zdroji velmar_pg_plain_refused "
         "SSLmode=verify-full",
         nullptr},
        {"PostgreSQL tested as MS SQL Server", Args("VELMAR_TEST_DSN_PG", "mssql"), password, 1,
         "zvolte typ serveru PostgreSQL, datový zdroj velmar_pg vede na PostgreSQL.",
         "Zvolený typ serveru je MS SQL Server, ale datový zdroj vede na server PostgreSQL."},
    };
    for (const KnownFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is run twice, first for people and then with --json, so a change of the
        // wording has to show in both forms.
        const CliResult r = RunCli(c.args, c.password);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The remedy is the last line on stderr, after the login error or the
        // warning; the log on stdout stays as it was.
        const std::vector<std::string> err = Lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_TRUE(err.back().starts_with("Co upravit: ")) << r.err;
        EXPECT_NE(err.back().find(c.remedy), std::string::npos) << r.err;
        // The first and the last place found are the same, so the remedy is given once. The check
        // before has already shown that it is there at all.
        EXPECT_EQ(r.err.find("Co upravit: "), r.err.rfind("Co upravit: ")) << r.err;
        EXPECT_EQ(r.out.find("Co upravit"), std::string::npos);
        if (c.warning) {
            EXPECT_NE(err.front().find(c.warning), std::string::npos) << r.err;
        }

        // With --json the run's remedy is the done event's hint, the warning an
        // event before the others; a login's error and remedy stay on stderr.
        const CliResult j = RunCli(c.args + " --json", c.password);
        EXPECT_EQ(j.status, c.status) << j.err;
        const std::vector<std::string> events = Lines(j.out);
        // A run that got as far as testing reports through its events and leaves standard error
        // empty, even where the plain run wrote a warning there. After a failed login the last
        // line on standard error must be the same as in the plain run.
        if (c.status == 1) {
            ASSERT_FALSE(events.empty());
            const QJsonObject done =
                QJsonDocument::fromJson(QByteArray::fromStdString(events.back())).object();
            EXPECT_EQ(done["event"].toString(), "done");
            EXPECT_TRUE(done["hint"].toString().contains(QString::fromUtf8(c.remedy)))
                << events.back();
            EXPECT_EQ(j.err, "");
        } else {
            EXPECT_EQ(Lines(j.err).back(), err.back());
        }
        if (c.warning) {
            ASSERT_FALSE(events.empty());
            const QJsonObject warning =
                QJsonDocument::fromJson(QByteArray::fromStdString(events.front())).object();
            EXPECT_EQ(warning["event"].toString(), "warning");
            // Here the whole text must be equal, whereas the plain run just has to contain it in
            // its first line. The event comes first even when the login then fails with status 2.
            EXPECT_EQ(warning["text"].toString(), QString::fromUtf8(c.warning));
        }
    }
}

// The server's own version and the session's security, in the connected
// event and in the report; a plain login to a host named as another machine
// is warned of, and the run goes on.
TEST(Cli, TheSessionsSecurityInJsonAndReport) {
    const std::string password = Env("VELMAR_TEST_PASSWORD");
    const std::string remoteName = Env("VELMAR_TEST_REMOTE_STYLE_HOST");
    // Expected in full, with the host's name filled in. When that name is empty, the case that
    // uses this text is skipped.
    const std::string warning =
        "Spojení se serverem na jiném počítači (" + remoteName +
        ") není šifrované: heslo i data putují sítí čitelně. Zapněte v datovém zdroji šifrování "
        "(TLS).";
    const struct {
        const char* name;
        const char* dsn;
        const char* server;
        // Marks the cases that reach the server by this machine's own name; they are skipped where
        // that name is not set.
        bool needsRemoteName;
        // Compared as text, so the keys must stand in alphabetical order, the order in which Qt
        // writes an object's members.
        const char* tls;  // the connected event's tls, as JSON
        const char* reportLine;
        bool warned;
    } cases[] = {
        {"MariaDB, verified", "VELMAR_TEST_DSN_MARIADB_TLS", "mysql", false,
         R"({"cipher":"TLS_AES_256_GCM_SHA384","protocol":"TLSv1.3","verified":true})",
         "Zabezpečení spojení: šifrované TLSv1.3, TLS_AES_256_GCM_SHA384, certifikát serveru "
         "ověřen\n",
         false},
        {"PostgreSQL, verified", "VELMAR_TEST_DSN_PG_TLS", "pgsql", false,
         R"({"cipher":"TLS_AES_256_GCM_SHA384","protocol":"TLSv1.3","verified":true})",
         "Zabezpečení spojení: šifrované TLSv1.3, TLS_AES_256_GCM_SHA384, certifikát serveru "
         "ověřen\n",
         false},
        {"PostgreSQL, plain on this machine", "VELMAR_TEST_DSN_PG", "pgsql", false, "null",
         "Zabezpečení spojení: nešifrované\n", false},
        {"MariaDB, plain to a host named as another", "VELMAR_TEST_DSN_MARIADB_BYNAME", "mysql",
         true, "null", "Zabezpečení spojení: nešifrované\n", true},
        {"PostgreSQL, encrypted to a host named as another", "VELMAR_TEST_DSN_PG_BYNAME_TLS",
         "pgsql", true,
         R"({"cipher":"TLS_AES_256_GCM_SHA384","protocol":"TLSv1.3","verified":false})",
         "Zabezpečení spojení: šifrované TLSv1.3, TLS_AES_256_GCM_SHA384, certifikát serveru "
         "neověřen\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The skip has to come before ReportPath, or a report that is never written would be
        // counted.
        if (c.needsRemoteName && remoteName.empty()) {
            std::printf("skipped %s: this machine's name does not lead to the servers\n", c.name);
            continue;
        }
        // Named after the variable, which differs in each case and has no spaces; the path is
        // passed to the shell without quotes.
        const std::string report = ReportPath(std::string("security-") + c.dsn);
        const CliResult r = RunCli(Args(c.dsn, c.server, "--json --report " + report), password);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> events = Lines(r.out);
        ASSERT_GE(events.size(), 2u) << r.err;
        // A warning is the first event and moves the connected event from place 0 to place 1.
        const std::size_t connectedAt = c.warned ? 1 : 0;
        const QJsonObject connected =
            QJsonDocument::fromJson(QByteArray::fromStdString(events[connectedAt])).object();
        ASSERT_EQ(connected["event"].toString(), "connected") << r.out;
        // A QJsonDocument holds an object or an array, so the value is wrapped in an object again
        // before it is printed. A plain session gives {"tls":null}, while an event without the
        // member would give {} and fail.
        const QByteArray tls =
            QJsonDocument(QJsonObject{{"tls", connected["tls"]}}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(tls.toStdString(), std::string(R"({"tls":)") + c.tls + "}");
        const std::string text = Slurp(report);
        EXPECT_NE(text.find(c.reportLine), std::string::npos) << text;
        // The server's own version, with the driver's form beside it.
        EXPECT_NE(text.find("Databázový server: " + connected["dbmsName"].toString().toStdString() +
                            " " + connected["dbmsVersion"].toString().toStdString() + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Verze serveru podle ovladače: " +
                            connected["odbcDbmsVersion"].toString().toStdString() + "\n"),
                  std::string::npos)
            << text;
        // The warning has to appear twice, as an event and as a line of the report. In the other
        // cases the report must have no such line, so an encrypted session to the same host, even
        // with its certificate unverified, is not warned of.
        if (c.warned) {
            const QJsonObject first =
                QJsonDocument::fromJson(QByteArray::fromStdString(events[0])).object();
            EXPECT_EQ(first["event"].toString(), "warning");
            EXPECT_EQ(first["text"].toString().toStdString(), warning);
            EXPECT_NE(text.find("Upozornění: " + warning + "\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("Upozornění:"), std::string::npos) << text;
        }
    }
}

// MariaDB's driver checks the name only once the CA is right: reached by
// this machine's name, which the certificate lacks.
TEST(Cli, ACertificateForAnotherNameShowsWhatToChange) {
    if (Env("VELMAR_TEST_REMOTE_STYLE_HOST").empty())
        GTEST_SKIP() << "this machine's name does not lead to the servers";
    const CliResult r = RunCli(Args("VELMAR_TEST_DSN_MARIADB_TLS_WRONG_NAME", "mysql"),
                               Env("VELMAR_TEST_PASSWORD"));
    EXPECT_EQ(r.status, 2);
    // Compares standard error as a whole: the driver's message, the remedy and nothing else. The
    // first line carries the driver's version in its prefix, so an update of the driver calls for
    // a change here.
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "[unixODBC][ma-3.1.15]TLS/SSL error: Validation of SSL server certificate failed",
                  "Co upravit: jméno serveru v klíči SERVER datového zdroje "
                  "velmar_mariadb_tls_wrongname v certifikátu serveru není: zadejte jméno nebo "
                  "adresu, na které je certifikát vydán, nebo serveru vydejte certifikát i na toto "
                  "jméno."}));
}

TEST(Cli, PassingAndUnknownFailuresShowNoRemedy) {
    const std::string password = Env("VELMAR_TEST_PASSWORD");
    // A passing run must have no hint member at all, not an empty one, so the raw output is
    // searched for the key.
    const CliResult passed = RunCli(Args("VELMAR_TEST_DSN_PG", "pgsql", "--json"), password, true);
    ASSERT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(passed.out.find("\"hint\""), std::string::npos);
    EXPECT_EQ(passed.err, "");

    // A view in the way: step 4 fails, and no remedy knows why.
    ScratchNameTaken taken;
    const CliResult failed = RunCli(Args("VELMAR_TEST_DSN_PG", "pgsql"), password);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("already exists"), std::string::npos) << failed.out;
    // The server's own message is in the log on standard output. With no remedy to give, the
    // program must stay silent here and not print an empty or general one.
    EXPECT_EQ(failed.err, "");
    const CliResult json = RunCli(Args("VELMAR_TEST_DSN_PG", "pgsql", "--json"), password);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.find("\"hint\""), std::string::npos);
}

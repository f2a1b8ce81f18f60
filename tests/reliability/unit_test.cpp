// Bad input to the headless runner and a broken ODBC configuration: a clear
// message every time, no crash, and the list keeps what it could read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "connection/odbc_connection.h"
#include "odbcconfig/datasources.h"
#include "support/private_odbc.h"
#include "utils/cp1250.h"

using namespace velmar;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A private ODBC configuration: unixODBC reads ODBCSYSINI once per process,
// so the drivers are fixed here and the cases change only the user file.
class OdbcConfig : public ::testing::Environment {
  public:
    static fs::path Dir() { return velmar::testing::ProcessOdbc().folder(); }
    static fs::path UserIni() { return velmar::testing::ProcessOdbc().userIni(); }
    static fs::path SystemIni() { return velmar::testing::ProcessOdbc().systemIni(); }
    void SetUp() override {
        // Not a shared object at all: loading it fails.
        Write(Dir() / "broken.so", "this is not a driver\n");
        Write(velmar::testing::ProcessOdbc().driverIni(),
              "[Missing Driver]\nDriver=/nonexistent/libmissing.so\n\n"
              "[Broken Driver]\nDriver=" +
                  (Dir() / "broken.so").string() + "\n");
    }
};
const auto* const kOdbcConfig = ::testing::AddGlobalTestEnvironment(new OdbcConfig);

std::vector<std::string> Names() {
    std::vector<DataSourceInfo> sources;
    ListDataSources(sources);
    std::vector<std::string> names;
    for (const auto& s : sources) names.push_back(s.name);
    return names;
}

const std::string kGood = "[good]\nDriver=Missing Driver\n";
const std::string kGood2 = "[good2]\nDriver=Missing Driver\n";

bool Has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Junk inside a file keeps the entries around it; a file the driver manager
// rejects as a whole (junk before the first section, a directory) still
// leaves the other scope's list, and listing never fails.
TEST(BrokenOdbcConfig, ListKeepsWhatItCouldRead) {
    Write(OdbcConfig::SystemIni(), "[system]\nDriver=Missing Driver\n");
    struct Case {
        const char* what;
        std::string userIni;
        bool userKept;
    };
    const std::vector<Case> cases{
        {"junk lines between entries", kGood + "junk\n=\n\xff\xfe\x01\n[[[\n" + kGood2, true},
        {"a very long line", kGood + std::string(100000, 'x') + "\n" + kGood2, true},
        {"an unclosed section", kGood + "[unclosed\nkey\n" + kGood2, true},
        {"junk before the first section", "junk\n" + kGood + kGood2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(OdbcConfig::UserIni(), c.userIni);
        std::vector<std::string> names;
        EXPECT_NO_THROW(names = Names());
        EXPECT_TRUE(Has(names, "system"));
        EXPECT_EQ(Has(names, "good") && Has(names, "good2"), c.userKept);
    }
    // Unreadable: a directory where the file should be (root reads any file).
    const fs::path dir = OdbcConfig::Dir() / "unreadable.ini";
    fs::create_directories(dir);
    setenv("ODBCINI", dir.c_str(), 1);
    std::vector<std::string> names;
    EXPECT_NO_THROW(names = Names());
    EXPECT_TRUE(Has(names, "system"));
    setenv("ODBCINI", OdbcConfig::UserIni().c_str(), 1);
    Write(OdbcConfig::SystemIni(), "");
}

TEST(BrokenOdbcConfig, ConnectingGivesTheDriverManagersMessage) {
    Write(OdbcConfig::UserIni(),
          "[missing]\nDriver=Missing Driver\n\n[broken]\nDriver=Broken Driver\n\n"
          "[direct]\nDriver=/nonexistent/libdirect.so\n\n[nodriver]\nDescription=x\n");
    for (const char* dsn : {"missing", "broken", "direct", "nodriver", "absent"}) {
        SCOPED_TRACE(dsn);
        OdbcConnection conn;
        try {
            conn.Open(dsn, "user", "password");
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            const std::string text = e.what();
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, W1250("Neznámá chyba ovladače ODBC.")) << "no reason given";
        }
        EXPECT_FALSE(conn.IsOpen());
    }
}

// --- The headless runner ---

struct Cli {
    int status = -1;  // -1: killed by a signal
    std::string out, err;
};

Cli RunCli(const std::vector<std::string>& args, const std::string& password) {
    const fs::path dir = ::testing::TempDir();
    const pid_t pid = fork();
    if (pid == 0) {
        freopen((dir / "cli_out").c_str(), "w", stdout);
        freopen((dir / "cli_err").c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        setenv("VELMAR_DB_PASSWORD", password.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(VELMAR_CLI)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VELMAR_CLI, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir / "cli_out"),
            Slurp(dir / "cli_err")};
}

struct BadInput {
    const char* name;
    std::string value;
};

const std::vector<BadInput>& BadInputs() {
    static const std::vector<BadInput> inputs{
        {"empty", ""},
        {"10,000 characters", std::string(10000, 'a')},
        {"semicolon", "a;DSN=other;UID=root"},
        {"braces", "{a}}b{"},
        {"equals", "a=b"},
        {"apostrophe", "a'b"},
        {"double quote", "a\"b"},
        {"backslash", "a\\b\\"},
        {"format %s", "%s%s%s%s"},
        {"format %n", "%n%n%n%n"},
        {"outside Windows-1250", "\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80"},  // € 日 😀
        {"control characters", "a\x01\x07\x1b\tb\r\nc"},
    };
    return inputs;
}

// Every field of the runner: a clear message and status 2, no crash, and
// nothing of the bad text read as a pattern.
TEST(HeadlessRunnerBadInput, EachFieldGivesAClearMessage) {
    Write(OdbcConfig::UserIni(), "[known]\nDriver=Missing Driver\n");
    for (const BadInput& input : BadInputs()) {
        for (const char* field : {"--dsn", "--user", "password"}) {
            SCOPED_TRACE(std::string(input.name) + " in " + field);
            std::string dsn = "known", user = "user", password = "pw";
            const std::string f = field;
            std::string& target = f == "--dsn" ? dsn : f == "--user" ? user : password;
            target = input.value;
            const Cli r = RunCli({"--dsn", dsn, "--user", user, "--server", "mysql"}, password);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_FALSE(r.err.empty());
            EXPECT_EQ(r.err.find("(null)"), std::string::npos) << r.err;
            if (password.size() > 3) {
                EXPECT_EQ(r.err.find(password), std::string::npos);
            }
        }
    }
}

}  // namespace

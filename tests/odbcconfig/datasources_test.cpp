// The data source list is read from the odbc.ini files themselves: it must
// give what the driver manager gives, without its 4 KiB limit.
#include "odbcconfig/datasources.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "connection/database.h"
#include "support/private_odbc.h"
#include "support/shell.h"

using namespace velmar;
using namespace velmar::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// unixODBC reads ODBCSYSINI once per process: one private configuration,
// whose files the cases change.
class DsnFiles : public ::testing::Test {
  protected:
    PrivateOdbc& odbc = ProcessOdbc();
    void SetUp() override { Files("", ""); }
    void Files(const std::string& user, const std::string& system) { odbc.Reset(user, system); }
};

std::string Row(const DataSourceInfo& s) {
    return s.name + "|" + s.driver + (s.scope == DsnScope::User ? "|U" : "|S");
}

// "name|driver|U" per source, as our reading gives them.
std::vector<std::string> Listed() {
    std::vector<DataSourceInfo> sources;
    ListDataSources(sources);
    std::vector<std::string> rows;
    for (const auto& s : sources) rows.push_back(Row(s));
    return rows;
}

// The same through the driver manager's SQLDataSources.
std::vector<std::string> ListedByDriverManager() {
    std::vector<std::string> rows;
    for (const auto& s : DriverManagerSources()) rows.push_back(Row(s));
    return rows;
}

TEST_F(DsnFiles, ReadsLikeTheDriverManager) {
    struct Case {
        const char* what;
        std::string user, system;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"layout",
         "# comment\n; comment\n\n[ODBC Data Sources]\nfirst=D1\n\n[first]\nDriver=D1\n"
         "  Description = one \n\t[second]\r\nDRIVER = D1 ; not a comment\r\n"
         "[ spaced name ]\ndriver\n[unclosed\nDriver=D1\n[closed] junk\nDriver=a=b\n"
         "[twice]\nDriver=x\nDriver=y\n[only description]\nDescription=just this\n"
         "[hidden]\n   #Driver=x\nDriver=shown\n",
         "[sys]\nDriver=D1\n",
         {"first|D1|U", "second|D1 ; not a comment|U", "spaced name||U", "unclosed|D1|U",
          "closed|a=b|U", "twice|x|U", "only description|just this|U", "hidden|shown|U",
          "sys|D1|S"}},
        {"a name twice, in another case: the first section answers",
         "[Same]\nDescription=first\n[same]\nDriver=D1\n",
         "[same]\nDriver=D1\n",
         {"Same|first|U", "same|first|U", "same|D1|S"}},
        {"junk before the first section: the file holds nothing",
         "junk\n[a]\nDriver=D1\n",
         "[sys]\nDriver=D1\n",
         {"sys|D1|S"}},
        {"an indented first section: the file holds nothing",
         "  [a]\nDriver=D1\n",
         "Driver=D1\n[sys]\nDriver=D1\n",
         {}},
        {"empty files", "", "", {}},
        // unixODBC reads a line in pieces of 999 bytes, each a line of its own.
        // (Each case names its sections anew: the driver manager keeps what it
        // read of a section for 20 s.)
        {"a section in a comment at byte 999 (LF), and the keys after it",
         "[A1]\nDriver=D1\n#" + std::string(998, 'c') + "[Evil]\nDriver=evil\n[B1]\nDriver=D2\n",
         "[S1]\r\n;" + std::string(998, 'c') + "[Evil]\r\nDriver=sys\r\n",
         {"A1|D1|U", "Evil|evil|U", "B1|D2|U", "S1||S", "Evil|sys|S"}},
        {"a section at byte 998 or 1000 is none, nor one in a line of 999 bytes",
         "[A2]\nDriver=D1\n#" + std::string(997, 'c') + "[X]\n#" + std::string(999, 'c') +
             "[Y]\n#" + std::string(995, 'c') + "[Z]\n",
         "",
         {"A2|D1|U"}},
        {"a key in the second piece of a value",
         "[A3]\nLong=" + std::string(994, 'v') + "Driver=split\n",
         "",
         {"A3|split|U"}},
        {"blanks past byte 999 are nothing",
         "[A4]\nDriver=D1" + std::string(1500, ' ') + "\n",
         "",
         {"A4|D1|U"}},
        {"a NUL byte ends what the driver manager reads of a line",
         "[A5]\nDriver=D1\0junk\n[B5\0x]\n\0[C5]\nDriver=D3\n"s,
         "",
         {"A5|D1|U", "B5|D3|U"}},
        {"the first section in the second piece of a comment",
         "#" + std::string(998, 'c') + "[First]\nDriver=D1\n",
         "",
         {"First|D1|U"}},
        {"text in the second piece of a comment before any section: the file holds nothing",
         "#" + std::string(998, 'c') + "xx\n[First6]\nDriver=D1\n",
         "[sys]\nDriver=D1\n",
         {"sys|D1|S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files(c.user, c.system);
        EXPECT_EQ(Listed(), c.rows);
        EXPECT_EQ(ListedByDriverManager(), c.rows);
    }
}

// Where the driver manager is wrong: it stops at 4 KiB of names and at a
// nameless section, and lists its own [ODBC] settings as a source.
TEST_F(DsnFiles, ListsEverySource) {
    std::string many;
    std::vector<std::string> rows;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "source_number_" + std::to_string(i);
        many += "[" + name + "]\nDriver=D1\nServer=localhost\n\n";
        rows.push_back(name + "|D1|U");
    }
    Files(many, "[ODBC]\nTrace=No\n[a]\nDriver=D1\n[ ]\nDriver=D1\n[b]\nDriver=D1\n");
    rows.insert(rows.end(), {"a|D1|S", "b|D1|S"});
    EXPECT_EQ(Listed(), rows);
}

// Each section is a row of its own; one shadowed by an earlier one of the
// same name says which, as the driver manager answers for both with that one.
TEST_F(DsnFiles, ShadowedSectionsSayByWhich) {
    Files("[Sales]\nDriver=D1\n[SALES]\nDriver=D2\n[b]\nDriver=D3\n[Sales]\nDriver=D4\n",
          "[SALES]\nDriver=D5\n");
    std::vector<DataSourceInfo> sources;
    ListDataSources(sources);
    std::vector<std::string> rows;
    for (const DataSourceInfo& s : sources) rows.push_back(Row(s) + "|" + s.shadowedBy);
    EXPECT_EQ(rows, (std::vector<std::string>{"Sales|D1|U|", "SALES|D1|U|Sales", "b|D3|U|",
                                              "Sales|D1|U|Sales", "SALES|D5|S|"}));
    EXPECT_EQ(Listed(), ListedByDriverManager());
}

TEST_F(DsnFiles, MissingFileIsEmptyAndNotCreated) {
    odbc.Reset(std::nullopt, "");
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(odbc.userIni()));
}

// A name or driver longer than the driver manager's buffers ends the list
// with its message; the sources before it stay.
TEST_F(DsnFiles, TooLongEndsTheList) {
    for (const std::string& tail : {"[" + std::string(256, 'n') + "]\nDriver=D1\n",
                                    "[c]\nDriver=" + std::string(256, 'd') + "\n"}) {
        Files("[a]\nDriver=D1\n[b]\nDriver=D1\n" + tail + "[after]\nDriver=D1\n",
              "[sys]\nDriver=D1\n");
        std::vector<DataSourceInfo> sources;
        try {
            ListDataSources(sources);
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), "[unixODBC][Driver Manager]String data, right truncated");
        }
        ASSERT_EQ(sources.size(), 2u);
        EXPECT_EQ(sources[1].name, "b");
    }
    Files("[" + std::string(255, 'n') + "]\nDriver=" + std::string(255, 'd') + "\n", "");
    EXPECT_EQ(Listed(),
              std::vector<std::string>{std::string(255, 'n') + "|" + std::string(255, 'd') + "|U"});
}

// The probe's lines by kind ("user", "ours"...), in order; "" holds every
// line, for the failure's message.
std::map<std::string, std::vector<std::string>> Probe(const std::string& environment,
                                                      const std::string& arguments) {
    std::map<std::string, std::vector<std::string>> found;
    for (const std::string& line : Lines(
             RunShell(environment + " " + VELMAR_PATHS_PROBE + " " + arguments + " 2>&1").output)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) found[line.substr(0, tab)].push_back(line.substr(tab + 1));
        found[""].push_back(line);
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The paths `odbcinst -j`, unixODBC's own tool, names: label -> path.
std::map<std::string, std::string> OdbcinstPaths(const std::string& environment) {
    std::map<std::string, std::string> paths;
    for (const std::string& line :
         Lines(RunShell(environment + " odbcinst -j 2>/dev/null").output)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        paths[line.substr(0, line.find('.') < colon ? line.find('.') : colon)] =
            line.substr(colon + 2);
    }
    return paths;
}

// The files are where the installer library puts them, in environments the
// test process cannot take itself (it reads ODBCSYSINI once).
TEST(OdbcFiles, WhereTheInstallerLibraryPutsThem) {
    struct Case {
        const char* what;
        std::string environment;
        std::string system;  // expected besides, "" for only odbcinst's
    };
    const std::vector<Case> cases{
        {"ODBCSYSINI unset: the folder unixODBC was built with", "env -u ODBCSYSINI -u ODBCINI",
         ""},
        {"ODBCSYSINI empty: the root folder", "env -u ODBCINI ODBCSYSINI=", "/odbc.ini"},
        {"ODBCINI empty: the passwd home", "env ODBCINI= ODBCSYSINI=/nowhere", "/nowhere/odbc.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto probe = Probe(c.environment, "");
        SCOPED_TRACE(Joined(probe[""]));
        const auto odbcinst = OdbcinstPaths(c.environment);
        ASSERT_EQ(probe["user"].size(), 1u);
        EXPECT_EQ(probe["user"][0], odbcinst.at("USER DATA SOURCES"));
        EXPECT_EQ(probe["system"][0], odbcinst.at("SYSTEM DATA SOURCES"));
        EXPECT_EQ(probe["drivers"][0], odbcinst.at("DRIVERS"));
        if (!c.system.empty()) {
            EXPECT_EQ(probe["system"][0], c.system);
        }
    }
}

// The driver manager itself reads /odbc.ini with an empty ODBCSYSINI, and
// /home/.odbc.ini for a user without a passwd entry: a probe in a root of
// the test's own, as such a user, lists what it lists there.
TEST(OdbcFiles, EmptySystemFolderAndNoPasswdEntry) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a root folder of its own and another uid";
    uid_t nobody = 4000000;
    while (getpwuid(nobody)) ++nobody;
    std::string root = (fs::temp_directory_path() / "velmar-root-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(root.data()));
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    fs::create_directories(root + "/home");
    WriteFile(root + "/odbc.ini", "[sysdsn]\nDriver=SysDriver\n");
    WriteFile(root + "/home/.odbc.ini", "[userdsn]\nDriver=UserDriver\n");
    // Leaks are not looked for there: the leak checker needs /proc.
    auto probe = Probe("env -u ODBCINI ODBCSYSINI= ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"",
                       "--root " + root + " --uid " + std::to_string(nobody) + " --list");
    fs::remove_all(root);
    SCOPED_TRACE(Joined(probe[""]));
    EXPECT_EQ(probe["user"], std::vector<std::string>{"/home/.odbc.ini"});
    EXPECT_EQ(probe["system"], std::vector<std::string>{"/odbc.ini"});
    const std::vector<std::string> rows{"userdsn|UserDriver|U", "sysdsn|SysDriver|S"};
    EXPECT_EQ(probe["dm"], rows);
    EXPECT_EQ(probe["ours"], rows);
}

}  // namespace

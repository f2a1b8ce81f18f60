// The data source list is read from the odbc.ini files themselves: it must
// give what the driver manager gives, without its 4 KiB limit.
#include "odbcconfig/datasources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "connection/database.h"
#include "support/private_odbc.h"

using namespace velmar;
using namespace velmar::testing;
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

}  // namespace

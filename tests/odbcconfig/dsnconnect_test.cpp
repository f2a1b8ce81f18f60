// The connection string of a connection test: values that cannot be misread,
// and only the typed login.
#include "odbcconfig/dsnconnect.h"

#include <gtest/gtest.h>

using namespace velmar;

namespace {

TEST(ConnectionString, ValuesAreQuotedOnlyWhereTheyCouldBeMisread) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"localhost", "localhost"},
        {"", ""},
        {"SET client_encoding TO 'WIN1250'", "SET client_encoding TO 'WIN1250'"},
        {"a;b", "{a;b}"},
        {"p;w}{=", "{p;w}}{=}"},
        {"{x", "{{x}"},
        {" x", "{ x}"},
    };
    for (const auto& [value, quoted] : cases) EXPECT_EQ(ConnectionStringValue(value), quoted);
}

TEST(ConnectionString, CarriesTheTypedLoginOnly) {
    EXPECT_EQ(
        BuildConnectionString("MariaDB Unicode",
                              {{"SERVER", "h"}, {"UID", "stored"}, {"PWD", "old"}}, "me", "p;w")
            .Text(),
        "DRIVER={MariaDB Unicode};SERVER=h;UID=me;PWD={p;w};");
    // Without a typed login the source's own keys go along.
    EXPECT_EQ(BuildConnectionString("D", {{"UID", "stored"}}, "", "").Text(),
              "DRIVER={D};UID=stored;");
}

// FreeTDS ends a braced value at the first "};" and keeps "}}" as two braces
// (seen with FreeTDS 1.3: the doubled form fails the login).
TEST(ConnectionString, FreeTdsBracesAreNotDoubled) {
    EXPECT_EQ(BuildConnectionString("FreeTDS", {{"Server", "h"}}, "me", "p;w}{=%s 'x}").Text(),
              "DRIVER={FreeTDS};Server=h;UID=me;PWD={p;w}{=%s 'x}};");
    // A value that FreeTDS would end early is refused, not misread.
    try {
        BuildConnectionString("FreeTDS", {}, "me", "a};b");
        ADD_FAILURE() << "passed";
    } catch (const DsnError& e) {
        EXPECT_NE(std::string(e.what()).find("klíče PWD"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("a};b"), std::string::npos) << e.what();
    }
    // Elsewhere the same value is quoted as ODBC has it.
    EXPECT_EQ(BuildConnectionString("MariaDB Unicode", {}, "me", "a};b").Text(),
              "DRIVER={MariaDB Unicode};UID=me;PWD={a}};b};");
}

}  // namespace

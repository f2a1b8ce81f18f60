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

}  // namespace

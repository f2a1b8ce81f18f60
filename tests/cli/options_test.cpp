// The headless runner's own command line and JSON: the answers scripts rely on.
#include "options.h"

#include <gtest/gtest.h>

#include "json.h"

using velmar::cli::JsonLine;
using velmar::cli::Options;
using velmar::cli::ParseOptions;

namespace {

TEST(CliOptions, ValuesAndFlags) {
    const Options o = ParseOptions({"--dsn", "--json", "--user=a=b", "--server=", "--dsn=last",
                                    "-hv", "--password-stdin", "--list-dsn", "--report", "r.txt",
                                    "--json", "-", "--", "--charset", "x"});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.dsn, "last");  // the last one wins; "--json" above was --dsn's value
    EXPECT_EQ(o.user, "a=b");
    EXPECT_EQ(o.server, "");
    EXPECT_EQ(o.report, "r.txt");
    EXPECT_FALSE(o.charset);  // after "--" nothing is an option
    EXPECT_TRUE(o.help && o.version && o.passwordStdin && o.listDsn && o.json);
    EXPECT_EQ(o.positional, (std::vector<std::string>{"-", "--charset", "x"}));

    const Options none = ParseOptions({"", "---dsn", "--dsn", "d"});
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(none.positional, (std::vector<std::string>{"", "---dsn"}));
    EXPECT_FALSE(none.help || none.version || none.json || none.listDsn || none.passwordStdin);
}

TEST(CliOptions, Errors) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"--bogus=1", "-x", "--other"}, "Unknown options: bogus, x, other."},
        // After one dash, what is left once the known letters are taken is
        // one unknown name.
        {{"-json"}, "Unknown option 'json'."},
        {{"-hx=1"}, "Unknown option 'x=1'."},
        {{"-v=1"}, "Unknown option '=1'."},
        {{"-xh=1"}, "Unknown option 'xh=1'."},
        {{"--Help"}, "Unknown option 'Help'."},
        {{"--=x"}, "Unknown option ''."},
        {{"-\xc3\xa9"}, "Unknown option '\xc3\xa9'."},
        {{"--help-all"}, "Unknown option 'help-all'."},
        {{"--dsn"}, "Missing value after '--dsn'."},
        {{"--user", "u", "--charset"}, "Missing value after '--charset'."},
        {{"--json=yes"}, "Unexpected value after '--json'."},
        {{"--dsn", "d", "--list-dsn=", "--user", "u"}, "Unexpected value after '--list-dsn'."},
        // A value error wins over unknown options; the first value error wins.
        {{"--bogus", "--dsn"}, "Missing value after '--dsn'."},
        {{"--json=x", "--password-stdin=1", "--bogus"}, "Unexpected value after '--json'."},
        // --version and --help do not hide a bad command line.
        {{"--version", "--bogus"}, "Unknown option 'bogus'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(ParseOptions(c.args).error, c.error);
    }
}

TEST(CliJson, StringsAreEscapedOnlyWhereJsonNeedsIt) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"\"a\\b/", R"("\"a\\b/")"},
        {"\r\n\t\b\f", R"("\r\n\t\b\f")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f \xc3\xa1\xe2\x80\xa8\xf0\x9f\x98\x80",
         "\"\x7f \xc3\xa1\xe2\x80\xa8\xf0\x9f\x98\x80\""},
        // Never an exception for a text that is not UTF-8 after all.
        {"a\xe9", "\"a\xef\xbf\xbd\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonLine({{"t", c.in}}), R"({"t":)" + c.out + "}\n") << c.in;
}

TEST(CliJson, ObjectKeysInAscendingOrder) {
    EXPECT_EQ(JsonLine({{"text", "x"}, {"event", "done"}, {"failed", true}}),
              "{\"event\":\"done\",\"failed\":true,\"text\":\"x\"}\n");
    EXPECT_EQ(JsonLine({{"useUtf8", false}, {"event", "connected"}, {"useCp1250", true}}),
              "{\"event\":\"connected\",\"useCp1250\":true,\"useUtf8\":false}\n");
    EXPECT_EQ(JsonLine({{"steps", std::int32_t{18}}, {"step", std::int32_t{-1}}}),
              "{\"step\":-1,\"steps\":18}\n");
}

}  // namespace

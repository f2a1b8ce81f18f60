/*
 * Fixes the exact output of the text helpers: joining items with quotes where needed, filling
 * placeholders from arguments, and ASCII-only case handling that leaves other bytes alone.
 */
#include "utils/text.h"

#include <gtest/gtest.h>

using namespace velmar;

TEST(CommaText, QuotesWhatNeedsIt) {
    const struct {
        std::vector<std::string> items;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"", ""}, ","},
        {{"10", "9", "8"}, "10,9,8"},
        {{"a b"}, "\"a b\""},
        {{"a,b", "c"}, "\"a,b\",c"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{std::string("tab\there")}, "\"tab\there\""},
        {{"yr=2004", "mo=2"}, "yr=2004,mo=2"},
        {{"it's"}, "it's"},
        {{"\xC1\xC8"}, "\xC1\xC8"},
    };
    // An empty list gives no text, while a single empty item gives a quoted pair, so the two stay
    // distinct.
    for (const auto& c : cases) EXPECT_EQ(CommaText(c.items), c.text);
}

TEST(Format, InsertsArgumentsNeverPatterns) {
    EXPECT_EQ(Format("DROP TABLE %s", {"t"}), "DROP TABLE t");
    EXPECT_EQ(Format("VALUES (%d)", {std::int64_t{-1424831182}}), "VALUES (-1424831182)");
    // Inserted text is not scanned again, so an argument "%s" comes out as it is.
    EXPECT_EQ(Format("%s/%s %d%%", {"%s", "%n", std::int64_t{5}}), "%s/%n 5%");
    // A placeholder without an argument becomes nothing.
    EXPECT_EQ(Format("%s and %s", {"one"}), "one and ");
    EXPECT_EQ(Format("50%", {}), "50%");
    EXPECT_EQ(Format("%x", {"a"}), "%x");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("VELMAR4_TEST", "velmar4_test"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("velmar4_test ", "velmar4_test"));
    EXPECT_EQ(AsciiUpper("utf8mb4\xE1"), "UTF8MB4\xE1");
}

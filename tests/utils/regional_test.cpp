/*
 * Pins down number and date text under chosen numeric locales: a Czech locale must give a decimal
 * comma and "C" a full stop, while dates go through a day count and back to text that does not
 * change with the locale.
 */
#include "utils/regional.h"

#include <gtest/gtest.h>

#include "support/scoped_locale.h"

using namespace velmar;

TEST(Regional, CzechSettingsUseAComma) {
    VELMAR_NUMERIC_LOCALE("cs_CZ.UTF-8");
    ASSERT_EQ(DecimalSeparator(), ',') << "the cs_CZ.UTF-8 locale must be installed";
    EXPECT_EQ(FormatFixed(12.3456f, 4), "12,3456");
    EXPECT_EQ(ChangeDecimalSeparator("12,3456", '.'), "12.3456");
    EXPECT_EQ(ChangeDecimalSeparator("123", '.'), "123");
    EXPECT_EQ(ChangeDecimalSeparator(FormatFixed(12.3456f, 4), '.'), "12.3456");
}

TEST(Regional, PlainSettingsUseAFullStop) {
    VELMAR_NUMERIC_LOCALE("C");
    EXPECT_EQ(DecimalSeparator(), '.');
    EXPECT_EQ(FormatFixed(12.3456f, 4), "12.3456");
    EXPECT_EQ(ChangeDecimalSeparator("12.3456", '.'), "12.3456");
    // In the "C" locale the separator is already the full stop, so the grouping comma must
    // survive; swapping every comma would give "1.234.5".
    EXPECT_EQ(ChangeDecimalSeparator("1,234.5", '.'), "1,234.5");
}

TEST(Regional, DateTimeCountsDaysFrom1899) {
    // Day zero is 30 December 1899, so 1 January 1900 is 2.0 and noon adds 0.5.
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2004, 2, 29, 12, 0, 0), 38046.5);
    const struct {
        int y, mo, d, h, mi, s;
        const char* text;
    } cases[] = {
        {2004, 2, 29, 21, 34, 56, "2004-02-29 21:34:56"},
        {1900, 1, 1, 0, 0, 0, "1900-01-01 00:00:00"},
        {1899, 12, 29, 6, 0, 0, "1899-12-29 06:00:00"},
        {2000, 12, 31, 23, 59, 59, "2000-12-31 23:59:59"},
    };
    // The 1899 row lies before day zero, so the round trip also covers a date earlier than the
    // epoch with a time of day.
    for (const auto& c : cases) {
        const double v = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(FormatDateTime(v), c.text);
        const DateTimeParts p = DecodeDateTime(v);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.second, c.s);
    }
}

TEST(Regional, TimeSeparatorIsAlwaysAColon) {
    VELMAR_NUMERIC_LOCALE("cs_CZ.UTF-8");
    EXPECT_EQ(FormatDateTime(EncodeDateTime(2004, 2, 29, 21, 34, 56)), "2004-02-29 21:34:56");
}

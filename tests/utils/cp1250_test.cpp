/*
 * Checks the conversions between Windows-1250 and UTF-8 against fixed pairs, round trips and long
 * generated text. Cp1250ToUtf8 and Utf8ToCp1250 may lose characters, so their tests also fix what
 * a lost one turns into. The later tests cover the display, repair and typed-text forms. Accented
 * literals here count as UTF-8, so the file must be saved and compiled as such.
 */
#include "utils/cp1250.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmar;

namespace {

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

}  // namespace

TEST(Cp1250, Utf8ToCp1250EdgeCases) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {Bytes({0xC3, 0x81}), Bytes({0xC1})},
        {Bytes({0xC5, 0xA0}), Bytes({0x8A})},
        {Bytes({0xC2, 0xA0}), Bytes({0xA0})},
        {Bytes({0xC2, 0x80}), " "},
        {"a" + Bytes({0xC3}), "a"},
        {Bytes({0xC3, 0x41}), Bytes({0xC1})},
        {Bytes({0xCB, 0x87}), ""},
        {Bytes({0xE2, 0x80, 0x93}), " "},
        {Bytes({0xE2, 0x82, 0xAC}), " "},
        {Bytes({0xE2, 0x82, 0xAC}) + "x", " "},
        {Bytes({0xC0, 0x80, 0xC1, 0xBF}), ""},
    };
    // Ill-formed input has fixed results too: C3 41 gives the same C1 as C3 81, since the low six
    // bits of 41 and 81 are both 1.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1250(c.in), c.out);
}

TEST(Cp1250, Cp1250ToUtf8EdgeCases) {
    EXPECT_EQ(Cp1250ToUtf8(""), "");
    EXPECT_EQ(Cp1250ToUtf8(Bytes({0xC1})), Bytes({0xC3, 0x81}));
    EXPECT_EQ(Cp1250ToUtf8(Bytes({0x8A})), Bytes({0xC5, 0xA0}));
    // Byte 80 is the euro sign, which needs three bytes in UTF-8 and becomes a space here.
    EXPECT_EQ(Cp1250ToUtf8(Bytes({0x80})), " ");
}

TEST(Cp1250, CzechTestStringRoundTrips) {
    const std::string czech = W1250("ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž");
    ASSERT_EQ(czech.size(), 36u);
    const std::string utf8 = Cp1250ToUtf8(czech);
    EXPECT_EQ(utf8, "ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž");
    EXPECT_EQ(utf8.size(), 72u);
    EXPECT_EQ(Utf8ToCp1250(utf8), czech);
}

// Long texts go through the block loops, many flushes of the gathering
// buffer and, past a few megabytes, the huge-page hint: the result must be
// the single bytes' forms strung together, and convert back.
TEST(Cp1250, LongTextAgreesWithItsBytesConvertedOneByOne) {
    std::array<std::string, 256> single, back;
    for (int b = 0; b < 256; ++b) {
        single[b] = Cp1250ToUtf8(std::string(1, static_cast<char>(b)));
        // Not always the byte itself: 80 became a space above and stays one.
        back[b] = Utf8ToCp1250(single[b]);
    }
    for (const size_t size : {size_t{16385}, size_t{20} << 20}) {
        std::string text(size, 'a');
        unsigned state = 12345;
        // The step is 1 to 11, so up to ten letters a remain between generated bytes. The fixed
        // seed repeats the same text in each run.
        for (size_t i = 0; i < size; i += 1 + state % 11) {  // runs of ASCII between letters
            state = state * 1103515245 + 12345;
            text[i] = static_cast<char>(state >> 16);
        }
        std::string expected, expectedBack;
        for (const char ch : text) {
            expected += single[static_cast<unsigned char>(ch)];
            expectedBack += back[static_cast<unsigned char>(ch)];
        }
        const std::string utf8 = Cp1250ToUtf8(text);
        ASSERT_EQ(utf8, expected) << size;
        EXPECT_EQ(Utf8ToCp1250(utf8), expectedBack) << size;
        EXPECT_EQ(Cp1250ToUtf8(Utf8ToCp1250(utf8)), utf8) << size;
    }
}

TEST(Cp1250, DisplayTextPicksTheEncoding) {
    EXPECT_EQ(TextForDisplay("plain"), "plain");
    EXPECT_EQ(TextForDisplay("Přístup odepřen"), "Přístup odepřen");  // a UTF-8 driver message
    // In Windows-1250 á is the byte E1, which UTF-8 would have to continue with two more bytes; a
    // z follows, so the text cannot be UTF-8.
    EXPECT_EQ(TextForDisplay(W1250("Tabulka je prázdná.")), "Tabulka je prázdná.");
    EXPECT_FALSE(IsValidUtf8(Bytes({0xED, 0xA0, 0x80})));  // a surrogate
    // These two bytes would spell U+0041, whose proper form is the single byte 41.
    EXPECT_FALSE(IsValidUtf8(Bytes({0xC1, 0x81})));        // overlong
}

TEST(Cp1250, IllFormedUtf8BecomesOneReplacementPerByte) {
    const std::string r = "\xef\xbf\xbd";
    const struct {
        std::string in, out;
    } cases[] = {
        {"ok \xc4\x8d", "ok \xc4\x8d"},
        {"a\xe9z", "a" + r + "z"},            // Windows-1250 byte
        {"\xe2\x82", r + r},                  // cut short
        {"\xc0\xaf", r + r},                  // overlong
        {"\xed\xa0\x80", r + r + r},          // surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xf0\x9f\x98\x80\xff", "\xf0\x9f\x98\x80" + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WellFormedUtf8(c.in), c.out) << c.in;
        // Text is valid exactly when the repair leaves it unchanged.
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Cp1250, TypedTextKeepsWhatTheCodePageHas) {
    EXPECT_EQ(Utf8ToCp1250Typed("Žluťoučký kůň €"), W1250("Žluťoučký kůň ") + "\x80");
    // One question mark for each character, not for each of its three bytes.
    EXPECT_EQ(Utf8ToCp1250Typed("日本 ok"), "?? ok");
    EXPECT_EQ(Utf8ToCp1250Typed("a\tb"), "a\tb");
}

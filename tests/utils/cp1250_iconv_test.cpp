// Our conversion against glibc's iconv, an independent reading of the
// published mapping (Linux only: the conversion is the same code everywhere).
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "utils/cp1250.h"

using namespace velmar;

namespace {

// glibc's own converter, as an independent reading of the published mapping.
std::string Iconv(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return "<invalid>";
    out.resize(out.size() - dstLeft);
    return out;
}

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

}  // namespace

TEST(Cp1250, EveryByteAgreesWithIconv) {
    int spaces = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string ours = Cp1250ToUtf8(byte);
        const std::string theirs = Iconv("UTF-8", "CP1250", byte);
        // Up to U+017F we write standard UTF-8; the rest becomes a space.
        const bool representable =
            theirs != "<invalid>" && theirs.size() <= 2 &&
            (theirs.size() == 1 || static_cast<unsigned char>(theirs[0]) <= 0xC5);
        if (representable) {
            EXPECT_EQ(ours, theirs) << "byte " << b;
            EXPECT_EQ(Utf8ToCp1250(ours), byte) << "byte " << b;
        } else {
            EXPECT_EQ(ours, " ") << "byte " << b;
            ++spaces;
        }
        // The display form is lossless wherever the code page defines the byte.
        if (theirs != "<invalid>") {
            EXPECT_EQ(Cp1250ToUtf8Display(byte), theirs) << "byte " << b;
        }
    }
    EXPECT_EQ(spaces, 27);
}

TEST(Cp1250, EveryCodePointOfTheRangeAgreesWithIconv) {
    for (unsigned cp = 0x80; cp <= 0x17F; ++cp) {
        const std::string utf8 =
            Bytes({static_cast<int>(0xC0 | (cp >> 6)), static_cast<int>(0x80 | (cp & 0x3F))});
        const std::string theirs = Iconv("CP1250", "UTF-8", utf8);
        EXPECT_EQ(Utf8ToCp1250(utf8), theirs == "<invalid>" ? " " : theirs) << std::hex << cp;
    }
}

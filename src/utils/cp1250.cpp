#include "utils/cp1250.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace velmar {
namespace {

// The published Windows-1250 mapping for the bytes 0x80..0xFF; 0 marks a
// byte that the code page leaves undefined.
constexpr std::array<char16_t, 128> kCp1250 = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Bytes 0x80..0xFF to code points, limited to U+017F (others: a space).
constexpr std::array<char16_t, 128> kToCodePoint = [] {
    std::array<char16_t, 128> t{};
    for (int i = 0; i < 128; ++i)
        t[i] = (kCp1250[i] != 0 && kCp1250[i] <= 0x17F) ? kCp1250[i] : 0x20;
    return t;
}();

// Code points U+0080..U+017F to Windows-1250 bytes (others: a space);
// index 0 stands for U+0080.
constexpr std::array<unsigned char, 256> kToByte = [] {
    std::array<unsigned char, 256> t{};
    for (auto& b : t) b = 0x20;
    for (int i = 0; i < 128; ++i) {
        const char16_t cp = kCp1250[i];
        if (cp >= 0x80 && cp <= 0x17F) t[cp - 0x80] = static_cast<unsigned char>(0x80 + i);
    }
    return t;
}();

// Each byte's UTF-8 form for Cp1250ToUtf8: up to two bytes in memory order
// in the low 16 bits, their count in the bits above.
constexpr std::array<std::uint32_t, 256> kUtf8Of = [] {
    std::array<std::uint32_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        const char16_t w = b < 0x80 ? static_cast<char16_t>(b) : kToCodePoint[b - 0x80];
        std::array<unsigned char, 2> bytes{static_cast<unsigned char>(w), 0};
        std::uint32_t length = 1;
        if (w >= 0x80) {
            bytes = {static_cast<unsigned char>(0xC0 + ((w >> 6) & 0x1F)),
                     static_cast<unsigned char>(0x80 + (w & 0x3F))};
            length = 2;
        }
        t[b] = std::bit_cast<std::uint16_t>(bytes) | (length << 16);
    }
    return t;
}();

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t Load8(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Index, in memory order, of the first byte whose high bit is set in `high`.
size_t FirstHighByte(std::uint64_t high) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(high)) / 8;
}

// Converted text gathered in a small buffer that stays in cache and is
// appended to the result in chunks: the result is never zero-filled first,
// and pages of its reserve that the text does not reach are never touched.
// Every step may store up to 8 bytes past the current end.
class OutputChunks {
  public:
    explicit OutputChunks(size_t reserve) {
        result_.reserve(reserve);
        // A result of many megabytes is written into freshly mapped memory,
        // where the first touch of every 4 KiB page costs more than
        // converting it: huge pages cut the faults 512-fold.
        platform::AdviseHugePages(result_.data(), reserve);
    }
    char* at() { return p_; }
    void advance(size_t n) {
        p_ += n;
        if (p_ >= buf_.data() + kChunk) flush();
    }
    std::string finish() {
        flush();
        return std::move(result_);
    }

  private:
    static constexpr size_t kChunk = 16384;
    void flush() {
        result_.append(buf_.data(), static_cast<size_t>(p_ - buf_.data()));
        p_ = buf_.data();
    }
    std::string result_;
    std::array<char, kChunk + 16> buf_;
    char* p_ = buf_.data();
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Cp1250ToUtf8(std::string_view text) {
    OutputChunks out(text.size() * 2);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Each byte stores two bytes and counts as many as its length says; a
    // block of eight ASCII bytes goes out in one store.
    auto one = [&out](unsigned char b) {
        const std::uint32_t entry = kUtf8Of[b];
        const auto pair = static_cast<std::uint16_t>(entry);
        std::memcpy(out.at(), &pair, 2);
        out.advance(entry >> 16);
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = Load8(in + i);
        if ((word & kHighBits) == 0) {
            std::memcpy(out.at(), &word, 8);
            out.advance(8);
        } else {
            for (size_t k = 0; k < 8; ++k) one(in[i + k]);
        }
    }
    for (; i < n; ++i) one(in[i]);
    return out.finish();
}

std::string Utf8ToCp1250(std::string_view text) {
    OutputChunks out(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            const std::uint64_t word = Load8(in + i);
            const std::uint64_t high = word & kHighBits;
            const size_t ascii = high == 0 ? 8 : FirstHighByte(high);
            std::memcpy(out.at(), &word, 8);
            out.advance(ascii);
            i += ascii;
            if (ascii == 8) continue;
        }
        const unsigned b = in[i];
        if (b < 0x80) {
            *out.at() = static_cast<char>(b);
            out.advance(1);
            ++i;
            continue;
        }
        if (i + 1 >= n) break;  // a lone lead byte at the end is dropped
        const unsigned cp = ((b & 0x1Fu) << 6) + (in[i + 1] & 0x3Fu);
        if (cp >= 0x80 && cp <= 0x17F) {
            *out.at() = static_cast<char>(kToByte[cp - 0x80]);
            out.advance(1);
        }
        i += 2;
    }
    return out.finish();
}

std::string Cp1250ToUtf8Display(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            const char16_t cp = kCp1250[b - 0x80];
            AppendUtf8(out, cp ? cp : 0xFFFD);
        }
    }
    return out;
}

std::string Utf8ToCp1250Typed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t len = b < 0x80             ? 1
                     : (b & 0xE0) == 0xC0 ? 2
                     : (b & 0xF0) == 0xE0 ? 3
                     : (b & 0xF8) == 0xF0 ? 4
                                          : 1;
        if (i + len > n) len = n - i;
        char32_t cp = len == 1 ? b : (b & (0x7F >> len));
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        char byte = '?';
        for (int j = 0; j < 128; ++j)
            if (kCp1250[j] == cp) byte = static_cast<char>(0x80 + j);
        out += byte;
    }
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;  // overlong
        if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;  // overlong
        if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= text.size()) return 0;
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return 0;
    }
    return len;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8SequenceLength(text, i);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string WellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8SequenceLength(text, i);
        if (len) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string TextForDisplay(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : Cp1250ToUtf8Display(text);
}

std::string TextAsShown(std::string_view text) {
    const std::string shown = TextForDisplay(text);
    std::string out;
    out.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != '\r' || i + 1 == shown.size() || shown[i + 1] != '\n') out += shown[i];
    return out;
}

}  // namespace velmar

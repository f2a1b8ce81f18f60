/*
 * Builds and compares plain strings byte by byte, independent of locale: a quoted comma-separated
 * list, a small %s and %d formatter, and ASCII-only case folding. The functions keep no state
 * between calls.
 */
#include "utils/text.h"

#include <charconv>

namespace velmar {

namespace {

bool NeedsQuotes(std::string_view item) {
    for (const char ch : item) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 1 && b <= 32) || ch == '"' || ch == ',') return true;
    }
    return false;
}

void AppendInteger(std::string& out, std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

}  // namespace

std::string CommaText(const std::vector<std::string>& items) {
    // A single empty item is written as a pair of quotes to differ from an empty list, which gives
    // an empty string.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        const std::string& item = items[i];
        if (!NeedsQuotes(item)) {
            out += item;
            continue;
        }
        out += '"';
        for (const char ch : item) {
            // A quote inside a quoted item is doubled, so a"b becomes "a""b".
            if (ch == '"') out += '"';
            out += ch;
        }
        out += '"';
    }
    return out;
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(pattern.size() + 64);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char ch = pattern[i];
        if (ch != '%' || i + 1 >= pattern.size()) {
            out += ch;
            continue;
        }
        const char spec = pattern[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (spec != 's' && spec != 'd') {
            // Only the percent sign is copied here; the next round copies the letter, so %x stays
            // as it is.
            out += ch;
            continue;
        }
        ++i;
        // A placeholder without an argument left prints nothing.
        if (next == args.end()) continue;
        // The argument's own type decides the output, not the letter: a text given for %d is still
        // written as text.
        if (const auto* text = std::get_if<std::string_view>(&*next))
            out += *text;
        else
            AppendInteger(out, std::get<std::int64_t>(*next));
        ++next;
    }
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

}  // namespace velmar

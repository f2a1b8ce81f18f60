// The statement trace of one whole run: one call a line, "<op><result> <sql>",
// op E (execute), S (select), B/C/R (begin, commit, rollback), result '+' when
// the call succeeded and '-' when it failed; backslash, CR and LF escaped.
#pragma once

#include <string>
#include <string_view>

namespace velmar::bench {

inline std::string EscapeTraceText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else
            out += ch;
    }
    return out;
}

inline std::string UnescapeTraceText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace velmar::bench

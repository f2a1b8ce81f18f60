#include "connection/sqltext.h"

#include "utils/cp1250.h"

namespace velmar {

std::string EscapeString(std::string_view value, ServerKind kind, bool useUtf8) {
    std::string out;
    out.reserve(value.size() + 8);
    for (const char ch : value) {
        if (kind == MSSQL7 ? ch == '\'' : (ch == '\'' || ch == '\\'))
            out += kind == MSSQL7 ? '\'' : '\\';
        out += ch;
    }
    return useUtf8 ? Cp1250ToUtf8(out) : out;
}

std::string FromDbText(std::string_view text, bool useUtf8) {
    return useUtf8 ? Utf8ToCp1250(text) : std::string(text);
}

}  // namespace velmar

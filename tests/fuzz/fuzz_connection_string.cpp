// The connection string of the data source dialog's connection test: however
// the typed values look, the driver manager reads back exactly the attribute
// list that was meant, no more, no fewer, none changed.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/sessionfacts.h"
#include "odbcconfig/dsnconnect.h"
#include "odbcconfig/dsnstore.h"
#include "odbcconfig/dsntemplates.h"
#include "utils/text.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The ODBC grammar: key=value pairs ended by ';', a value in braces ends at a
// '}' that is not doubled. The string ends at the first NUL (SQL_NTS).
// FreeTDS reads the values after the driver's name its own way: a value in
// braces ends at the first '}' that a ';' (or the end) follows, "}}" is two.
Pairs ReadConnectionString(const std::string& full, bool freeTds) {
    const std::string text = full.substr(0, full.find('\0'));
    Pairs pairs;
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos) std::abort();
        std::string key = text.substr(i, eq - i), value;
        i = eq + 1;
        if (i < text.size() && text[i] == '{' && freeTds && !pairs.empty()) {
            const size_t end = text.find("};", i + 1);
            const size_t close = end != std::string::npos ? end : text.rfind('}');
            if (close == std::string::npos || close <= i) return pairs;  // cut short
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (i < text.size() && text[i] == '{') {
            for (++i;; ++i) {
                if (i >= text.size()) return pairs;  // cut short
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value += '}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ';') value += text[i++];
        }
        pairs.emplace_back(std::move(key), std::move(value));
        if (i < text.size() && text[i] != ';') std::abort();  // junk after a braced value
        ++i;
    }
    return pairs;
}

// Fields separated by 0xFF bytes: driver, user, password, then key, value...
std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    while (fields.size() < 3) fields.emplace_back();
    return fields;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

bool Credential(const std::string& key) {
    return velmar::EqualsIgnoringAsciiCase(key, "UID") ||
           velmar::EqualsIgnoringAsciiCase(key, "PWD");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> f = Fields(data, size);
    std::vector<velmar::DsnAttribute> attributes;
    for (std::size_t i = 3; i + 1 < f.size(); i += 2) attributes.push_back({f[i], f[i + 1]});
    std::string text;
    try {
        text = velmar::BuildConnectionString(f[0], attributes, f[1], f[2]).Text();
    } catch (const velmar::DsnError&) {
        return 0;  // refused with a message: nothing reaches a driver
    }
    const bool typed = !f[1].empty() || !f[2].empty();
    Pairs meant{{"DRIVER", f[0]}};
    for (const auto& a : attributes)
        if (!(typed && Credential(a.key))) meant.emplace_back(a.key, a.value);
    if (typed) {
        meant.emplace_back("UID", f[1]);
        meant.emplace_back("PWD", f[2]);
    }
    const bool freeTds = velmar::FamilyOfDriver(f[0]) == velmar::DriverFamily::FreeTds;
    if (ReadConnectionString(text, freeTds) != meant) std::abort();
    // The connection's own reading of the settings it looks at (ODBC's
    // grammar, which FreeTDS's strings do not follow) finds the
    // value meant for a key (the last one), never a part of another value.
    // Keys are compared without their outer blanks.
    if (!freeTds)
        for (const auto& [key, value] : meant) {
            const std::string name = Trimmed(key);
            if (name.empty()) continue;
            std::optional<std::string> last;
            for (const auto& [k, v] : meant)
                if (velmar::EqualsIgnoringAsciiCase(Trimmed(k), name)) last = v;
            const auto read = velmar::SecuritySettingOfConnectionString(text, name);
            // Unbraced values are read without their outer blanks.
            if (!read || (*read != *last && *read != Trimmed(*last))) std::abort();
        }
    return 0;
}

// Ways of listing the user and then the system data sources, printed like
// `velmar4-dbtest-cli --list-dsn` (name, driver, scope; tab-separated).
//
//   bench_dsnlist dm        SQLDataSources, as the headless runner does
//   bench_dsnlist profile   one SQLGetPrivateProfileString for the names, one per driver
//   bench_dsnlist ini       the driver manager's files, read once each by us
//
// unixODBC's SQLDataSources reads the section names into a 4 KiB buffer and
// parses the whole file again on every call: the list is cut off after about
// 4 KiB of names, and its cost grows with the square of the file. The ini way
// asks the driver manager only for the paths of its two files and reads each
// once, with the driver manager's own rules: sections in file order, "ODBC
// Data Sources" left out, names and keys compared without regard to
// case (the first section of a name wins), values trimmed, the Description
// shown when a source names no Driver.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Exported by libodbcinst since its first releases, declared only in its
// private header: the full paths of the user and the system odbc.ini, the
// files the driver manager reads (with bVerify it creates a missing one).
extern "C" BOOL _odbcinst_UserINI(char* pszFileName, BOOL bVerify);
extern "C" BOOL _odbcinst_SystemINI(char* pszFileName, BOOL bVerify);

namespace {

constexpr int kMaxValue = 1000;  // the driver manager's INI_MAX_PROPERTY_VALUE

struct Source {
    std::string name;
    std::string driver;
};

void Print(const std::vector<Source>& sources, const char* scope, std::string& out) {
    for (const Source& s : sources) {
        out += s.name;
        out += '\t';
        out += s.driver;
        out += '\t';
        out += scope;
        out += '\n';
    }
}

// --- dm -------------------------------------------------------------------

std::vector<Source> ListDm(SQLHENV env, SQLUSMALLINT first) {
    std::vector<Source> out;
    SQLCHAR name[256], description[256];
    SQLSMALLINT nameLen = 0, descriptionLen = 0;
    SQLRETURN rc = SQLDataSources(env, first, name, sizeof name, &nameLen, description,
                                  sizeof description, &descriptionLen);
    while (rc == SQL_SUCCESS) {
        out.push_back({std::string(reinterpret_cast<char*>(name), nameLen),
                       std::string(reinterpret_cast<char*>(description), descriptionLen)});
        rc = SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &nameLen, description,
                            sizeof description, &descriptionLen);
    }
    return out;
}

// --- profile --------------------------------------------------------------

std::vector<Source> ListProfile(UWORD mode) {
    std::vector<Source> out;
    SQLSetConfigMode(mode);
    std::vector<char> names(16 << 20);
    SQLGetPrivateProfileString(nullptr, nullptr, "", names.data(), static_cast<int>(names.size()),
                               "ODBC.INI");
    char value[kMaxValue + 1];
    for (const char* p = names.data(); *p; p += std::strlen(p) + 1) {
        SQLGetPrivateProfileString(p, "Driver", "", value, sizeof value, "ODBC.INI");
        if (!*value)
            SQLGetPrivateProfileString(p, "Description", "", value, sizeof value, "ODBC.INI");
        out.push_back({p, value});
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return out;
}

// --- ini ------------------------------------------------------------------

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<Source> ReadIni(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Section {
        std::string name;
        std::string driver, description;
        bool hasDriver = false, hasDescription = false;
    };
    std::vector<Section> sections;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        const size_t b = line.find_first_not_of(" \t\r\f\v");
        if (b == std::string_view::npos) continue;
        line.remove_prefix(b);
        if (line[0] == '[') {
            const size_t close = line.find(']', 1);
            sections.emplace_back();
            sections.back().name = line.substr(1, close == line.npos ? line.npos : close - 1);
            continue;
        }
        if (sections.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value =
            eq == line.npos ? std::string_view{} : Trim(line.substr(eq + 1));
        Section& s = sections.back();
        if (!s.hasDriver && key.size() == 6 && strncasecmp(key.data(), "driver", 6) == 0) {
            s.driver = value;
            s.hasDriver = true;
        } else if (!s.hasDescription && key.size() == 11 &&
                   strncasecmp(key.data(), "description", 11) == 0) {
            s.description = value;
            s.hasDescription = true;
        }
    }
    // A name looked up finds its first section, whatever the case.
    std::unordered_map<std::string, const Section*> first;
    for (const Section& s : sections) first.emplace(Lower(s.name), &s);
    std::vector<Source> out;
    out.reserve(sections.size());
    for (const Section& s : sections) {
        // unixODBC 2.3.11 leaves out this one only; later releases also [ODBC].
        if (strcasecmp(s.name.c_str(), "ODBC Data Sources") == 0) continue;
        const Section& found = *first[Lower(s.name)];
        out.push_back({s.name, found.driver.empty() ? found.description : found.driver});
    }
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string how = argc == 2 ? argv[1] : "";
    std::string out;
    if (how == "dm") {
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        Print(ListDm(env, SQL_FETCH_FIRST_USER), "user", out);
        Print(ListDm(env, SQL_FETCH_FIRST_SYSTEM), "system", out);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    } else if (how == "profile") {
        Print(ListProfile(ODBC_USER_DSN), "user", out);
        Print(ListProfile(ODBC_SYSTEM_DSN), "system", out);
    } else if (how == "ini") {
        // The same paths the driver manager opens (it creates a missing user file too).
        char user[FILENAME_MAX + 1] = {}, system[FILENAME_MAX + 1] = {};
        _odbcinst_UserINI(user, 1);
        _odbcinst_SystemINI(system, 1);
        Print(ReadIni(user), "user", out);
        Print(ReadIni(system), "system", out);
    } else {
        std::fprintf(stderr, "usage: %s dm|profile|ini\n", argv[0]);
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

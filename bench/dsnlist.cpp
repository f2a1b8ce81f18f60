// The driver manager's ways of listing the user and then the system data
// sources, printed like `velmar4-dbtest-cli --list-dsn` (name, driver, scope;
// tab-separated), to set beside the headless runner's own reading of the files.
//
//   bench_dsnlist dm        SQLDataSources
//   bench_dsnlist profile   one SQLGetPrivateProfileString for the names, one per driver
//
// unixODBC's SQLDataSources reads the section names into a 4 KiB buffer and
// parses the whole file again on every call: the list is cut off after about
// 4 KiB of names, and its cost grows with the square of the file.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    } else {
        std::fprintf(stderr, "usage: %s dm|profile\n", argv[0]);
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

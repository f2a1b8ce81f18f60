#include "odbcconfig/dsnconnect.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <iterator>

#include "connection/odbc_handles.h"
#include "utils/text.h"

namespace velmar {

namespace {

bool IsCredentialKey(const std::string& key) {
    return EqualsIgnoringAsciiCase(key, "UID") || EqualsIgnoringAsciiCase(key, "PWD");
}

}  // namespace

std::string ConnectionStringValue(const std::string& value) {
    const bool plain = value.find_first_of(";{}") == std::string::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return value;
    std::string quoted = "{";
    for (const char ch : value) {
        quoted += ch;
        if (ch == '}') quoted += '}';
    }
    return quoted + "}";
}

std::string BuildConnectionString(const std::string& driver,
                                  const std::vector<DsnAttribute>& attributes,
                                  const std::string& user, const std::string& password) {
    // The string goes out NUL-terminated: a NUL would silently cut off every
    // attribute after it, the password among them.
    bool nul = driver.find('\0') != std::string::npos || user.find('\0') != std::string::npos ||
               password.find('\0') != std::string::npos;
    for (const DsnAttribute& a : attributes)
        nul =
            nul || a.key.find('\0') != std::string::npos || a.value.find('\0') != std::string::npos;
    if (nul)
        throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                       "Přihlašovací údaje obsahují nepovolený znak NUL.");
    std::string text = "DRIVER={";
    for (const char ch : driver) {
        text += ch;
        if (ch == '}') text += '}';
    }
    text += "};";
    const bool typed = !user.empty() || !password.empty();
    for (const DsnAttribute& a : attributes) {
        if (a.key.find_first_of(";{}=") != std::string::npos || a.key.empty())
            throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                           "Klíč \"" + a.key + "\" nelze předat ovladači při zkoušce připojení.");
        if (typed && IsCredentialKey(a.key)) continue;
        text += a.key + "=" + ConnectionStringValue(a.value) + ";";
    }
    if (typed)
        text +=
            "UID=" + ConnectionStringValue(user) + ";PWD=" + ConnectionStringValue(password) + ";";
    return text;
}

ConnectionTestResult TestConnection(const std::string& driver,
                                    const std::vector<DsnAttribute>& attributes,
                                    const std::string& user, const std::string& password,
                                    int loginTimeoutSeconds) {
    std::string text;
    try {
        text = BuildConnectionString(driver, attributes, user, password);
    } catch (const DsnError& e) {
        return {false, e.what()};
    }
    try {
        const odbc::Handle env = odbc::Handle::Environment();
        odbc::Handle dbc(SQL_HANDLE_DBC, env);
        // A driver that ignores the login timeout still connects.
        odbc::Unchecked(SQLSetConnectAttr(
            dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0));
        SQLCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        const SQLRETURN rc =
            SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                             completed, sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
        // Both strings carry the password.
        std::fill(text.begin(), text.end(), '\0');
        std::fill(std::begin(completed), std::end(completed), SQLCHAR{0});
        dbc.Check(rc);
        dbc.MarkConnected();
    } catch (const DbError& e) {
        std::fill(text.begin(), text.end(), '\0');
        return {false, e.what()};
    }
    return {true, {}};
}

}  // namespace velmar

#include "odbcconfig/dsnconnect.h"

#include "utils/secret.h"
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

ConnectionTestResult TestConnection(OdbcConnection& connection, const std::string& driver,
                                    const std::vector<DsnAttribute>& attributes,
                                    const std::string& user, const std::string& password) {
    SecretText text{{}};  // it carries the password
    try {
        text.text = BuildConnectionString(driver, attributes, user, password);
    } catch (const DsnError& e) {
        return {false, e.what()};
    }
    try {
        connection.OpenConnectionString(text.text);
        connection.Close();
    } catch (const DbError& e) {
        return {false, e.what()};
    }
    return {true, {}};
}

}  // namespace velmar

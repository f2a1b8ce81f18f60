#include "odbcconfig/dsnconnect.h"

#include "odbcconfig/dsntemplates.h"
#include "utils/secret.h"
#include "utils/text.h"

namespace velmar {

namespace {

bool IsCredentialKey(const std::string& key) {
    return EqualsIgnoringAsciiCase(key, "UID") || EqualsIgnoringAsciiCase(key, "PWD");
}

// FreeTDS reads a value in braces up to the first '}' that a ';' follows and
// keeps "}}" as two braces; the driver manager and the other drivers take
// "}}" as one.
enum class Braces { Doubled, FreeTds };

// Appends one value as ConnectionStringValue writes it (or as FreeTDS reads
// it).
void AppendValue(Secret& out, std::string_view value, Braces braces = Braces::Doubled) {
    const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return out.Append(value);
    out.Append('{');
    for (const char ch : value) {
        out.Append(ch);
        if (ch == '}' && braces == Braces::Doubled) out.Append('}');
    }
    out.Append('}');
}

// A value FreeTDS would end early: refused with its key, never its value.
void RequireReadable(Braces braces, std::string_view key, std::string_view value) {
    if (braces == Braces::FreeTds && value.find("};") != std::string_view::npos)
        throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                       "Hodnotu klíče " + std::string(key) +
                           " nelze ovladači FreeTDS předat při zkoušce připojení: obsahuje znaky "
                           "\"};\". Uložte datový zdroj a připojení vyzkoušejte přihlášením.");
}

}  // namespace

std::string ConnectionStringValue(const std::string& value) {
    Secret text;
    AppendValue(text, value);
    return text.Text();
}

Secret BuildConnectionString(const std::string& driver, const std::vector<DsnAttribute>& attributes,
                             const std::string& user, const Secret& password) {
    // The string goes out NUL-terminated: a NUL would silently cut off every
    // attribute after it, the password among them.
    bool nul = driver.find('\0') != std::string::npos || user.find('\0') != std::string::npos ||
               password.Text().find('\0') != std::string::npos;
    for (const DsnAttribute& a : attributes)
        nul =
            nul || a.key.find('\0') != std::string::npos || a.value.find('\0') != std::string::npos;
    if (nul)
        throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                       "Přihlašovací údaje obsahují nepovolený znak NUL.");
    // Built in place: the password leaves no copy on the way.
    Secret text;
    text.Append("DRIVER={");
    for (const char ch : driver) {
        text.Append(ch);
        if (ch == '}') text.Append('}');
    }
    text.Append("};");
    const Braces braces =
        FamilyOfDriver(driver) == DriverFamily::FreeTds ? Braces::FreeTds : Braces::Doubled;
    const bool typed = !user.empty() || !password.empty();
    for (const DsnAttribute& a : attributes) {
        if (a.key.find_first_of(";{}=") != std::string::npos || a.key.empty())
            throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                           "Klíč \"" + a.key + "\" nelze předat ovladači při zkoušce připojení.");
        if (typed && IsCredentialKey(a.key)) continue;
        RequireReadable(braces, a.key, a.value);
        text.Append(a.key);
        text.Append('=');
        AppendValue(text, a.value, braces);
        text.Append(';');
    }
    if (typed) {
        RequireReadable(braces, "UID", user);
        RequireReadable(braces, "PWD", password.Text());
        text.Append("UID=");
        AppendValue(text, user, braces);
        text.Append(";PWD=");
        AppendValue(text, password.Text(), braces);
        text.Append(';');
    }
    return text;
}

ConnectionTestResult TestConnection(OdbcConnection& connection, const std::string& driver,
                                    const std::vector<DsnAttribute>& attributes,
                                    const std::string& user, const Secret& password) {
    Secret text;
    try {
        text = BuildConnectionString(driver, attributes, user, password);
    } catch (const DsnError& e) {
        return {false, e.what(), std::nullopt};
    }
    try {
        connection.OpenConnectionString(std::move(text));
        connection.Close();
    } catch (const DbError& e) {
        return {false, e.what(), e};
    }
    return {true, {}, std::nullopt};
}

}  // namespace velmar

/*
 * Serves the installer calls with the program's own dialogs and data source store. A create or
 * configuration call clears one shared error record, does its work and turns a DsnError into a
 * false return with that record filled; InstallerError only reads it. A configuration request has
 * its attribute list parsed and, unless it is a removal, merged over a blank or stored definition.
 * The result is saved directly when there is no parent window and handed to a modal dialog when
 * there is one.
 */
#include "wizard/dsn/odbcinstaller.h"

#include <QWidget>
#include <algorithm>
#include <cstring>

#include "odbcconfig/dsnstore.h"
#include "utils/text.h"
#include "wizard/dsn/dsnconfigdialog.h"
#include "wizard/dsn/odbcadmindialog.h"

namespace velmar {

namespace {

// The error of the last call. Each call starts by clearing it, so a record
// never outlives the call that left it (unlike the platform's).
struct ErrorRecord {
    // Tells a real error from the cleared state, in which `code` is merely zero.
    bool set = false;
    InstallerErrorCode code{};
    std::string message;
};
ErrorRecord g_error;

// Always returns false, so a caller can record the error and fail in one return statement.
bool Fail(InstallerErrorCode code, const std::string& message) {
    g_error = {true, code, message};
    return false;
}

bool Fail(const DsnError& e) {
    return Fail(e.code(), e.what());
}

struct AttributeList {
    std::string dsn;
    std::string description;
    bool hasDescription = false;
    std::vector<DsnAttribute> keys;
};

// "KEY=value\0...\0\0"; DSN and Description are taken out of the keys.
AttributeList Parse(const char* list) {
    AttributeList parsed;
    if (!list) return parsed;
    // Each step skips one string and its NUL, and an empty string ends the walk:
    // "DSN=a\0UID=b\0\0" gives two pairs. Nothing else bounds the loop, so the list must have that
    // closing empty string.
    for (const char* p = list; *p; p += std::strlen(p) + 1) {
        const std::string pair(p);
        const size_t eq = pair.find('=');
        // Only the first '=' splits: "A=b=c" gives key "A" and value "b=c". Without one, `eq` is
        // npos, so the whole text becomes the key and the value stays empty.
        std::string key = pair.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        if (EqualsIgnoringAsciiCase(key, "DSN")) {
            parsed.dsn = std::move(value);
        } else if (EqualsIgnoringAsciiCase(key, DsnDefinition::kDescriptionKey)) {
            parsed.description = std::move(value);
            // Keeps "Description=" apart from no description at all: in Merge the first clears a
            // stored text, the second leaves it.
            parsed.hasDescription = true;
        } else {
            parsed.keys.push_back({std::move(key), std::move(value)});
        }
    }
    return parsed;
}

void Merge(DsnDefinition& dsn, const AttributeList& list) {
    if (list.hasDescription) dsn.description = list.description;
    for (const DsnAttribute& a : list.keys) {
        // The driver is the call's own argument: a Driver key among the
        // attributes stays one, for the save's check to refuse.
        if (EqualsIgnoringAsciiCase(a.key, DsnDefinition::kDriverKey))
            dsn.attributes.push_back(a);
        else
            dsn.Set(a.key, a.value);
    }
}

// A cancelled dialog counts as a failure, so the caller gets false together with a UserCanceled
// record.
bool RunConfigDialog(TDsnConfigDialog& dialog) {
    if (dialog.exec() == QDialog::Accepted) return true;
    return Fail(InstallerErrorCode::UserCanceled, "Akci zrušil uživatel.");
}

bool Add(QWidget* parent, DsnScope scope, const std::string& driver, const AttributeList& list) {
    DsnDefinition dsn;
    dsn.name = list.dsn;
    dsn.driver = driver;
    Merge(dsn, list);
    if (!parent) {
        SaveDsn(scope, dsn);
        return true;
    }
    // Nothing is saved here on this path; the prepared definition only presets the dialog, and its
    // outcome decides the result.
    TDsnConfigDialog dialog(parent, TDsnConfigDialog::Mode::Create, scope, dsn);
    return RunConfigDialog(dialog);
}

bool Configure(QWidget* parent, DsnScope scope, const std::string& driver,
               const AttributeList& list) {
    if (list.dsn.empty())
        return Fail(InstallerErrorCode::InvalidDsn, "Chybí název datového zdroje.");
    const std::optional<DsnDefinition> read = ReadDsn(scope, list.dsn);
    if (!read) return Fail(MissingDsnError(scope, list.dsn));
    // Changes go into a copy, as both the save and the dialog also take the definition as it was
    // read.
    DsnDefinition dsn = *read;
    // The stored driver wins; the argument only fills in for a source that has none.
    if (dsn.driver.empty()) dsn.driver = driver;
    Merge(dsn, list);
    if (!parent) {
        SaveDsnChanges(scope, *read, dsn);
        return true;
    }
    TDsnConfigDialog dialog(parent, TDsnConfigDialog::Mode::Edit, scope, dsn, read);
    return RunConfigDialog(dialog);
}

}  // namespace

bool InstallerCreateDataSource(QWidget* parent) {
    g_error = {};
    try {
        TDsnConfigDialog dialog(parent, TDsnConfigDialog::Mode::Create, DsnScope::User);
        return RunConfigDialog(dialog);
    } catch (const DsnError& e) {
        return Fail(e);
    }
}

bool InstallerConfigDataSource(QWidget* parent, InstallerRequest request, const std::string& driver,
                               const char* attributes) {
    g_error = {};
    const AttributeList list = Parse(attributes);
    try {
        switch (request) {
            case InstallerRequest::AddDsn:
                return Add(parent, DsnScope::User, driver, list);
            case InstallerRequest::AddSysDsn:
                return Add(parent, DsnScope::System, driver, list);
            case InstallerRequest::ConfigDsn:
                return Configure(parent, DsnScope::User, driver, list);
            case InstallerRequest::ConfigSysDsn:
                return Configure(parent, DsnScope::System, driver, list);
            case InstallerRequest::RemoveDsn:
                RemoveDsn(DsnScope::User, list.dsn);
                return true;
            case InstallerRequest::RemoveSysDsn:
                RemoveDsn(DsnScope::System, list.dsn);
                return true;
            // Reached by a number cast to the enum that matches none of the cases above.
            default:
                return Fail(InstallerErrorCode::InvalidRequestType,
                            "Neznámý požadavek na správu datového zdroje (" +
                                std::to_string(static_cast<int>(request)) + ").");
        }
    } catch (const DsnError& e) {
        return Fail(e);
    }
}

// True however the dialog was closed, as there is no single change to report on.
bool InstallerManageDataSources(QWidget* parent) {
    g_error = {};
    TOdbcAdminDialog dialog(parent);
    dialog.exec();
    return true;
}

// Reading does not clear the record, so it can be asked for repeatedly until the next call. On
// false, `code` and `message` stay untouched.
bool InstallerError(int record, InstallerErrorCode& code, std::string& message, int bufferSize) {
    if (record != 1 || !g_error.set) return false;
    code = g_error.code;
    // A size of 512 keeps up to 511 bytes. The clamp makes a size of 0 give an empty text; -1 cast
    // to size_t would keep the whole message.
    message = g_error.message.substr(0, static_cast<size_t>(std::max(bufferSize - 1, 0)));
    return true;
}

}  // namespace velmar

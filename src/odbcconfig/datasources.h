// The data sources of the ODBC configuration, user and system.
#pragma once

#include <string>
#include <vector>

namespace velmar {

enum class DsnScope { User, System };

struct DataSourceInfo {
    std::string name;
    std::string driver;  // the name under which the driver is registered
    DsnScope scope = DsnScope::User;
    // The name of the earlier section of the same name (without regard to
    // case) that the driver manager uses instead of this one; "" when none.
    std::string shadowedBy;
};

// One data source section of an odbc.ini. Driver and description are what
// the driver manager answers for the name: a shadowed section's are those of
// the section that shadows it.
struct DsnSummary {
    std::string name;
    std::string driver;
    std::string description;
    std::string shadowedBy;  // as in DataSourceInfo
};

// The odbc.ini of a scope, as the installer library names it (its own path
// functions, so that a unixODBC built with another folder is followed):
// $ODBCINI, else the passwd home's .odbc.ini (/home's without an entry);
// $ODBCSYSINI/odbc.ini (an empty one too) or the compiled-in folder's. The
// library reads $ODBCSYSINI once per process.
std::string DsnFilePath(DsnScope scope);

// The odbcinst.ini that registers the drivers: $ODBCINSTINI (a name) in the
// same folder as the system sources.
std::string DriverFilePath();

// The data sources of one odbc.ini in file order, read once with the driver
// manager's rules. A missing or unreadable file has none; it is not created.
std::vector<DsnSummary> ReadDsnFile(const std::string& path);

// Appends the user sources, then the system sources, in file order; `driver`
// is the Description where a source names no Driver. Throws DbError when a
// name or driver does not fit the driver manager's 256-byte buffers; the rows
// before it stay in `out`.
void ListDataSources(std::vector<DataSourceInfo>& out);

}  // namespace velmar

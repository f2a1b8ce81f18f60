// Trying a data source's settings before they are saved. SQLConnect needs a
// saved source, so the attempt logs in with a connection string made of the
// driver and the attributes: nothing is written anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connection/odbc_connection.h"
#include "odbcconfig/dsnstore.h"
#include "utils/secret.h"

namespace velmar {

// One value for a connection string: as it is when nothing in it can be
// misread, else between braces with every '}' doubled.
std::string ConnectionStringValue(const std::string& value);

// "DRIVER={driver};KEY=value;...;UID=user;PWD=password". Attributes UID and
// PWD give way to a typed user name and password. Throws DsnError for a key
// that a connection string cannot carry.
Secret BuildConnectionString(const std::string& driver, const std::vector<DsnAttribute>& attributes,
                             const std::string& user, const Secret& password);

struct ConnectionTestResult {
    bool connected = false;
    std::string message;  // the driver's message when not connected (platform text)
    // The driver's failure with its codes, for the remedy; none for settings
    // that could not be put into a connection string.
    std::optional<DbError> error;
};

// Logs in with `connection` (the connection layer's login, with its
// deadline) and disconnects at once. Throws EAbort when the connection was
// cancelled; touches no widget, so it may run on a helper thread.
ConnectionTestResult TestConnection(OdbcConnection& connection, const std::string& driver,
                                    const std::vector<DsnAttribute>& attributes,
                                    const std::string& user, const Secret& password);

}  // namespace velmar

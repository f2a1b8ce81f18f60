// The data sources that the ODBC driver manager knows, user and system.
#pragma once

#include <string>
#include <vector>

namespace velmar {

enum class DsnScope { User, System };

struct DataSourceInfo {
    std::string name;
    std::string driver;  // the name under which the driver is registered
    DsnScope scope = DsnScope::User;
};

// Appends the user sources, then the system sources, in the driver manager's
// order. Throws DbError with the driver manager's first diagnostic message;
// the rows read before the failure stay in `out`.
void ListDataSources(std::vector<DataSourceInfo>& out);

}  // namespace velmar

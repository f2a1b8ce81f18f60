// The data sources as the driver manager lists them: on Windows they live in
// the registry, and SQLDataSources reads them whole.
#include "connection/odbc_handles.h"
#include "odbcconfig/datasources.h"
#include "platform/odbc.h"

namespace velmar {

// Walks the user sources, then the system ones, through one environment handle, which keeps the
// place in the list between calls. Rows are appended, so whatever `out` already held stays.
void ListDataSources(std::vector<DataSourceInfo>& out) {
    const auto env = odbc::Handle::Environment();
    const struct {
        SQLUSMALLINT first;
        DsnScope scope;
    } scopes[] = {{SQL_FETCH_FIRST_USER, DsnScope::User},
                  {SQL_FETCH_FIRST_SYSTEM, DsnScope::System}};
    for (const auto& s : scopes) {
        // The first call picks the scope and starts its list; SQL_FETCH_NEXT then stays within
        // that scope.
        for (SQLUSMALLINT direction = s.first;; direction = SQL_FETCH_NEXT) {
            SQLCHAR name[256] = {}, driver[256] = {};
            SQLSMALLINT nameLength = 0, driverLength = 0;
            const SQLRETURN rc = SQLDataSources(env->get(), direction, name, sizeof name,
                                                &nameLength, driver, sizeof driver, &driverLength);
            // Ends this scope only; one without sources gets here on its first call.
            if (rc == SQL_NO_DATA) break;
            env->Check(rc);
            DataSourceInfo source;
            source.name = reinterpret_cast<char*>(name);
            source.driver = reinterpret_cast<char*>(driver);
            // The driver manager doesn't report the scope, so it comes from the pass; `shadowedBy`
            // stays empty.
            source.scope = s.scope;
            out.push_back(std::move(source));
        }
    }
}

}  // namespace velmar

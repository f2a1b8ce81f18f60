/*
 * Walks the ODBC driver manager's list of data sources twice on one short-lived environment
 * handle, user sources first. ListDataSources owns the handle and declares the ODBC version before
 * ListScope fetches anything. Rows go straight into the caller's vector, and a failed ODBC call
 * surfaces as DbError while unwinding frees the handle.
 */
#include "datasources.h"

#include <sql.h>
#include <sqlext.h>

#include "cp1250.h"
#include "database.h"
#include "odbc_connection.h"

namespace velmar {

namespace {

class Environment {
  public:
    Environment() {
        // There is no handle yet to ask for a diagnostic, hence the fixed text. Throwing here also
        // means the destructor does not run.
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_) != SQL_SUCCESS) {
            env_ = SQL_NULL_HENV;
            throw DbError(W1250("Nelze inicializovat správce ovladačů ODBC."));
        }
    }
    ~Environment() { SQLFreeHandle(SQL_HANDLE_ENV, env_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Anything but SQL_SUCCESS is a failure, as a truncated name would be.
    void Check(SQLRETURN rc) const {
        if (rc != SQL_SUCCESS) throw DbError(OdbcDiagnostic(SQL_HANDLE_ENV, env_));
    }
    SQLHENV get() const { return env_; }

  private:
    SQLHENV env_ = SQL_NULL_HENV;
};

void ListScope(const Environment& env, SQLUSMALLINT first, DsnScope scope,
               std::vector<DataSourceInfo>& out) {
    SQLCHAR name[256];
    SQLCHAR description[256];
    SQLSMALLINT nameLen = 0;
    SQLSMALLINT descriptionLen = 0;
    // `first` restarts the enumeration within one scope, and SQL_FETCH_NEXT below stays in it.
    SQLRETURN rc = SQLDataSources(env.get(), first, name, sizeof name, &nameLen, description,
                                  sizeof description, &descriptionLen);
    while (rc == SQL_SUCCESS) {
        // On SQL_SUCCESS nothing was cut, so each length excludes the terminator and is at most
        // 255.
        out.push_back(
            {std::string(reinterpret_cast<char*>(name), static_cast<size_t>(nameLen)),
             std::string(reinterpret_cast<char*>(description), static_cast<size_t>(descriptionLen)),
             scope});
        rc = SQLDataSources(env.get(), SQL_FETCH_NEXT, name, sizeof name, &nameLen, description,
                            sizeof description, &descriptionLen);
    }
    // SQL_NO_DATA is the normal end, also for an empty scope.
    if (rc != SQL_NO_DATA) env.Check(rc);
}

}  // namespace

void ListDataSources(std::vector<DataSourceInfo>& out) {
    Environment env;
    env.Check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    ListScope(env, SQL_FETCH_FIRST_USER, DsnScope::User, out);
    ListScope(env, SQL_FETCH_FIRST_SYSTEM, DsnScope::System, out);
}

}  // namespace velmar

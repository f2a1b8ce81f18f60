// One statement on a session's statement handle, and the reading of its rows.
// Internal to the connection layer.
//
// The handle is made once and kept for the next statement with its cursor
// closed: a handle per statement costs the drivers an allocation and a query
// timeout each time. A cancel holds the handle, and through it the
// connection, until the connection's own thread lets the cancel go; a
// statement that was cancelled, or whose cursor would not close, leaves the
// next one a new handle.
#pragma once

#include <string>
#include <vector>

#include "connection/database.h"
#include "connection/odbc_session.h"
#include "platform/odbc.h"

namespace velmar {

class OdbcStatement {
  public:
    explicit OdbcStatement(OdbcSession& session);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    // Text parameters for the "?" of the next statement, in order; the texts
    // and `lengths` stay where they are until it has run.
    void Bind(const std::vector<std::string>& texts, std::vector<SQLLEN>& lengths);
    // SQL_NO_DATA (an UPDATE or DELETE that matched nothing) is success; it
    // is what the call returned.
    SQLRETURN Run(const std::string& sql);
    // How many rows the statement changed; -1 when the driver does not say.
    std::int64_t RowCount();
    // The statement's result, read in full. `typesFromResult`: the column
    // types from the result's own description, not SQLDescribeCol.
    ResultSet ReadRows(bool typesFromResult);

  private:
    // Any other call on the statement.
    template <class F>
    SQLRETURN Do(F&& call);
    void Check(SQLRETURN rc) const;
    Field ReadField(SQLUSMALLINT column, FieldType type);

    OdbcSession& session_;
    bool bound_ = false;
};

}  // namespace velmar

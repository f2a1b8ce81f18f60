// The database connection over the platform's ODBC driver manager.
#pragma once

#include <sql.h>

#include <memory>
#include <mutex>

#include "connection/database.h"

namespace velmar {

struct OdbcTimeouts {
    int loginSeconds = 15;
    int statementSeconds = 30;
};

class OdbcConnection : public Connection {
  public:
    explicit OdbcConnection(OdbcTimeouts timeouts = {});
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    void Open(const std::string& dsn, const std::string& user,
              const std::string& password) override;
    void Close() override;
    bool IsOpen() const override { return dbc_ != SQL_NULL_HDBC; }

    void Execute(const std::string& sql) override;
    ResultSet Select(const std::string& sql) override;

    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return inTransaction_; }

    void Cancel() override;

  private:
    class Statement;
    void RequireOpen() const;
    void EndTrans(SQLSMALLINT completion);
    void LimitLockWaits();
    std::string Info(SQLUSMALLINT type) const;

    OdbcTimeouts timeouts_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool inTransaction_ = false;
    bool typesFromResult_ = false;  // column types without SQLDescribeCol

    // The statement under way, for Cancel from another thread.
    std::mutex activeMutex_;
    SQLHSTMT active_ = SQL_NULL_HSTMT;
};

// The first diagnostic message of a handle, at most 255 characters like the
// platform's fixed buffers; a fallback text when there is none.
std::string OdbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle);

}  // namespace velmar

// The database connection over the platform's ODBC driver manager.
#pragma once

#include <sql.h>

#include <memory>
#include <mutex>

#include "connection/database.h"
#include "connection/odbc_handles.h"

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
    bool IsOpen() const override { return static_cast<bool>(dbc_); }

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
    // Declared in this order: the connection goes before its environment.
    odbc::Handle env_;
    odbc::Handle dbc_;
    bool inTransaction_ = false;
    bool typesFromResult_ = false;  // column types without SQLDescribeCol

    // The statement under way, for Cancel from another thread.
    std::mutex activeMutex_;
    SQLHSTMT active_ = SQL_NULL_HSTMT;
};

}  // namespace velmar

// The database connection over the platform's ODBC driver manager.
//
// Every call that waits for the server runs on a worker thread of its login
// and has a deadline of our own, whatever the driver does: the login timeout
// plus 2 s for the login (connect and connection setup), the statement
// timeout plus 2 s for a statement. A statement past it is cancelled; a call
// that still does not return is abandoned to its worker, the connection is
// lost (later calls fail at once, IsOpen is false) and the next Open starts
// afresh with new handles and a new worker.
#pragma once

#include <sql.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connection/call_worker.h"
#include "connection/database.h"
#include "connection/odbc_handles.h"

namespace velmar {

struct OdbcTimeouts {
    int loginSeconds = 15;
    int statementSeconds = 30;
};

// The product's timeouts. Tests shorten them with the environment variable
// VELMAR_TEST_TIMEOUTS="LOGIN,STATEMENT" (seconds); a value is taken only
// when it is shorter than the product's.
OdbcTimeouts TimeoutsFromEnvironment();

class OdbcConnection : public Connection {
  public:
    // What a deadline adds to its timeout: the driver's own timeout comes
    // first when it has one.
    static constexpr int kDeadlineMargin = 2;

    explicit OdbcConnection(OdbcTimeouts timeouts = {});
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    void Open(const std::string& dsn, const std::string& user,
              const std::string& password) override;
    void Close() override;
    bool IsOpen() const override { return session_ != nullptr; }
    std::string DbmsName() const override { return dbmsName_; }
    std::string DatabaseName() const override { return databaseName_; }

    void Execute(const std::string& sql) override;
    ResultSet Select(const std::string& sql) override;

    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return inTransaction_; }

    void Cancel() override;
    void LoginDone() override;
    void SetStopCheck(std::function<bool()> stopWanted) override;

  private:
    class Session;
    using Clock = std::chrono::steady_clock;

    void RequireOpen() const;
    // Runs `call` on the worker within the deadline of a statement, or of
    // the login while it lasts.
    void Call(std::function<void(Session&)> call);
    // What a call's outcome means for the caller: returns, or throws the
    // call's failure, `late`, or EAbort; an abandoned call loses the
    // connection with `lost` as the message of later calls.
    void Settle(const CallWorker::Outcome& outcome, const DbError& late, const std::string& lost);
    static DbError Timeout(bool login, int seconds);
    void EndTrans(SQLSMALLINT completion);

    OdbcTimeouts timeouts_;
    std::shared_ptr<Session> session_;
    std::unique_ptr<CallWorker> worker_;
    std::optional<Clock::time_point> loginDeadline_;
    std::string lost_;  // why the connection was given up; empty while it was not
    bool inTransaction_ = false;
    std::atomic<bool> interrupted_{false};
    std::function<bool()> stopWanted_;
    std::string dbmsName_, databaseName_;
};

}  // namespace velmar

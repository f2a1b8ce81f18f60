// The database connection over the platform's ODBC driver manager: the front
// of one session at a time (connection/odbc_session.h). Its calls follow the
// call model of connection/calls.h: each is made on a job's thread (from any
// other thread it becomes a job of its own), as one operation within the
// login timeout plus 2 s (the login) or the statement timeout plus 2 s,
// cancelled and given up past it. A given-up connection is lost: later calls
// fail at once, IsOpen is false, and the next Open starts afresh.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/calls.h"
#include "connection/database.h"
#include "connection/odbc_session.h"
#include "utils/secret.h"

namespace velmar {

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
    // Closes, as Close does.
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    void Open(const std::string& dsn, const std::string& user, Secret password) override;
    // The same login to a driver named in a connection string
    // ("DRIVER={...};KEY=value;..."), for a data source not saved yet.
    void OpenConnectionString(Secret text);
    // Rolls back an open transaction and disconnects, within the statement
    // timeout plus 2 s; closed either way, never throws.
    void Close() override;
    bool IsOpen() const override;
    const ConnectionFacts& Facts() const override { return facts_; }
    void ReadSessionFacts() override;

    void Execute(const std::string& sql) override;
    std::int64_t ExecuteBound(const std::string& sql,
                              const std::vector<std::string>& parameters) override;
    ResultSet Select(const std::string& sql) override;

    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return inTransaction_ && IsOpen(); }

    void Cancel() override;
    void LoginDone() override;
    void SetStopCheck(std::function<bool()> stopWanted) override;

  private:
    using Clock = CallClock;

    // These run on a job's thread.
    void Login(OdbcTarget target);
    void CloseOnJob();
    void RequireOpen();
    // Runs `call` as one operation on the session, within the deadline of a
    // statement, or of the login while it lasts.
    void Call(const std::function<void(OdbcSession&)>& call);
    void EndTrans(SQLSMALLINT completion);
    // What a closed connection knows.
    void Forget();

    OdbcTimeouts timeouts_;
    // Set for good by Cancel, from any thread; shared with the sessions.
    std::shared_ptr<std::atomic<bool>> interrupted_;
    std::shared_ptr<OdbcSession> session_;
    std::optional<Clock::time_point> loginDeadline_;
    std::string lost_;  // why the connection was given up; empty while it was not
    bool inTransaction_ = false;
    std::function<bool()> stopWanted_;
    ConnectionFacts facts_;
};

}  // namespace velmar

// One login's handles, from the connect to the disconnect, and what the
// driver told of them: every handle's lifetime in one place. Internal to the
// connection layer; OdbcConnection is its front.
//
// Every driver call goes through the watch, on the thread of the operation
// under way (connection/calls.h): its methods run between the watch's Begin
// and End. An operation given up keeps the session until its thread has
// released it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection/calls.h"
#include "connection/database.h"
#include "connection/odbc_handles.h"
#include "platform/odbc.h"
#include "utils/secret.h"

namespace velmar {

struct OdbcTimeouts {
    int loginSeconds = 15;
    int statementSeconds = 30;
};

// What a login goes to: a data source with a user and a password, or a
// driver named in a connection string (which then carries the password).
struct OdbcTarget {
    std::string dsn;
    std::string user;
    Secret password;
    Secret connectionString;
};

class OdbcSession {
  public:
    OdbcSession(OdbcTimeouts timeouts, std::shared_ptr<std::atomic<bool>> interrupted);
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // Connects and reads the facts. The target's password is wiped as soon
    // as the driver has it back, whether the connect ends here or on a
    // thread given up.
    void Connect(OdbcTarget target);
    // Rolls back first when asked, then disconnects and frees the handles.
    void Disconnect(bool rollback);
    // Lets go of the handles inside the operation under way: disconnects and
    // frees them, or leaves them to a cancel still inside the driver.
    void FreeHandles();

    void Execute(const std::string& sql);
    std::int64_t ExecuteBound(const std::string& sql, const std::vector<std::string>& parameters);
    ResultSet Select(const std::string& sql);
    void SetAutocommit(bool on);
    // Ends the transaction and switches autocommit back on; `autocommitOn`
    // tells whether that worked, even when it throws.
    void EndTrans(SQLSMALLINT completion, bool& autocommitOn);
    // Asks the server for the session's character set, its own version and
    // the session's encryption, into Facts(); what it does not say stays empty.
    void ReadSessionFacts();

    const ConnectionFacts& Facts() const { return facts_; }
    const OdbcTimeouts& Timeouts() const { return timeouts_; }

    Watch watch;

  private:
    friend class OdbcStatement;

    // A driver call that does not wait for the server, or one that may.
    template <class F>
    auto Local(F&& call) {
        return watch.Call(DriverCall::Local, kNoCancel, std::forward<F>(call));
    }
    template <class F>
    auto Waiting(F&& call) {
        return watch.Call(DriverCall::Other, kNoCancel, std::forward<F>(call));
    }
    // Throws the handle's diagnostic unless `rc` is a success; read as a
    // driver call of its own, never beside a cancel.
    void Check(const odbc::Handle& handle, SQLRETURN rc);
    std::string Info(SQLUSMALLINT type);
    // A setting of the data source or of the connection string, by its key.
    std::string SourceSetting(std::string_view key);
    void LimitLockWaits();
    // On a thread that was given up, once the driver let it go.
    void ReleaseForGood();

    static inline const std::function<void()> kNoCancel;
    OdbcTimeouts timeouts_;
    OdbcTarget target_;
    ConnectionFacts facts_;
    std::map<std::string, std::string> connectionSettings_;  // upper-case keys, no secrets
    std::shared_ptr<odbc::Handle> env_;
    std::shared_ptr<odbc::Handle> dbc_;
    std::shared_ptr<odbc::Handle> statement_;  // kept from one statement to the next
    std::function<void()> cancelStatement_;    // its cancel, holding it
    bool typesFromResult_ = false;             // column types without SQLDescribeCol
};

}  // namespace velmar

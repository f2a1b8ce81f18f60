// One test run per database at a time. Two runs on one database would drop and
// make the same scratch table under each other and fail with the server's
// words, about a database that is fine. So a run holds a lock of the server's
// own, keyed by the scratch table's name in that database, from before it
// touches the table until it ends: a session's lock, which goes with the
// session, so a run that dies leaves none behind. The statements are the
// program's own, not the test's: they are not logged.
#pragma once

#include <optional>
#include <string>

#include "connection/database.h"
#include "connection/server_kind.h"

namespace velmar {

// The statements of the run lock in a server's dialect.
struct RunLockSql {
    std::string take;     // one row, one column: 1 (or 0 for MS SQL Server's 0 and 1) when taken
    std::string holder;   // one row of user and client host of whoever holds it, or none
    std::string release;  // a statement without rows
};
RunLockSql RunLockStatements(ServerKind kind);

// Takes the lock on `connection`, or throws DbError saying that another test
// runs on this database, by whom where the server tells it, and what to do.
void TakeRunLock(Connection& connection, ServerKind kind);

// Lets it go; a connection that is gone has let it go already.
void ReleaseRunLock(Connection& connection, ServerKind kind) noexcept;

// The failure of a run that found the lock taken; `user` and `host` may be
// empty when the server does not say.
std::string RunLockTakenText(const std::string& user, const std::string& host);

}  // namespace velmar

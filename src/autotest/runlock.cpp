#include "autotest/runlock.h"

#include "autotest/dbtestthread.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace {

// PostgreSQL's advisory locks are a database's already and take two numbers:
// the program's, and the scratch table's (its name's FNV-1a hash, 31 bits).
constexpr const char* kPgKeys = "1446265922, 52113737";

// MySQL's are the server's: the name says the database.
constexpr const char* kMyName = "CONCAT('velmar4_test@', IFNULL(DATABASE(), ''))";

// "host:port" as MySQL's process list has it: the host.
std::string WithoutPort(std::string host) {
    if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon)
        host.resize(colon);
    return host;
}

}  // namespace

RunLockSql RunLockStatements(ServerKind kind) {
    switch (kind) {
        case MYSQL4:
            return {Format("SELECT GET_LOCK(%s, 0)", {kMyName}),
                    Format("SELECT USER, HOST FROM information_schema.PROCESSLIST WHERE ID = "
                           "IS_USED_LOCK(%s)",
                           {kMyName}),
                    Format("SELECT RELEASE_LOCK(%s)", {kMyName})};
        case PGSQL8:
            return {Format("SELECT pg_try_advisory_lock(%s)::int", {kPgKeys}),
                    "SELECT a.usename, COALESCE(a.client_hostname, host(a.client_addr), '') "
                    "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype "
                    "= 'advisory' AND l.granted AND l.objsubid = 2 AND l.classid = 1446265922 "
                    "AND l.objid = 52113737 AND l.database = (SELECT oid FROM pg_database WHERE "
                    "datname = current_database())",
                    Format("SELECT pg_advisory_unlock(%s)", {kPgKeys})};
        case MSSQL7:
            // sp_getapplock answers 0 or 1 when it granted the lock.
            return {
                "SET NOCOUNT ON; DECLARE @r int; EXEC @r = sp_getapplock @Resource = "
                "'velmar4_test', @LockMode = 'Exclusive', @LockOwner = 'Session', "
                "@LockTimeout = 0; SELECT CASE WHEN @r >= 0 THEN 1 ELSE 0 END",
                "SELECT s.login_name, s.host_name FROM sys.dm_tran_locks l JOIN "
                "sys.dm_exec_sessions s ON s.session_id = l.request_session_id WHERE "
                "l.resource_type = 'APPLICATION' AND l.request_owner_type = 'SESSION' AND "
                "l.resource_description LIKE '%[[]velmar4_test]%'",
                "EXEC sp_releaseapplock @Resource = 'velmar4_test', @LockOwner = 'Session'"};
        case UNKNOWN:
            break;
    }
    return {};
}

std::string RunLockTakenText(const std::string& user, const std::string& host) {
    std::string who;
    if (!user.empty() && !host.empty())
        who = Format(W1250(" (uživatel %s z počítače %s)"), {user, host});
    else if (!user.empty())
        who = Format(W1250(" (uživatel %s)"), {user});
    return W1250("Na této databázi právě běží jiný test programu Velmar 4") + who +
           W1250(". Počkejte, až skončí, a spusťte test znovu.");
}

void TakeRunLock(Connection& connection, ServerKind kind) {
    const RunLockSql sql = RunLockStatements(kind);
    if (sql.take.empty()) return;
    const ResultSet taken = connection.Select(sql.take);
    // A server that cannot say (a lock function it lacks answers NULL) leaves
    // the run as it was without the lock.
    if (taken.rows.empty() || taken.rows[0].empty() || taken.rows[0][0].IsNull() ||
        taken.rows[0][0].AsInteger() == 1)
        return;
    std::string user, host;
    try {
        const ResultSet holder = connection.Select(sql.holder);
        if (!holder.rows.empty() && holder.rows[0].size() >= 2) {
            user = holder.rows[0][0].AsString();
            host = WithoutPort(holder.rows[0][1].AsString());
        }
    } catch (const DbError&) {
        // Who it is is a courtesy; that someone is, is certain.
    }
    throw DbError(RunLockTakenText(user, host));
}

void ReleaseRunLock(Connection& connection, ServerKind kind) noexcept {
    const RunLockSql sql = RunLockStatements(kind);
    if (sql.release.empty() || !connection.IsOpen()) return;
    try {
        connection.Execute(sql.release);
    } catch (...) {
        // Goes with the session.
    }
}

}  // namespace velmar

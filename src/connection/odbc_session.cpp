#include "connection/odbc_session.h"

#include <optional>

#include "connection/calls_state.h"
#include "connection/odbc_statement.h"
#include "connection/server_kind.h"
#include "connection/sessionfacts.h"
#include "utils/text.h"

namespace velmar {

namespace {

using odbc::Succeeded;
using odbc::Unchecked;

SQLCHAR* Chars(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// "SET NAMES x" when x is a plain character set name, else nothing.
std::optional<std::string> SetNamesTarget(std::string_view sql) {
    constexpr std::string_view kPrefix = "SET NAMES ";
    if (sql.size() <= kPrefix.size() || AsciiUpper(sql.substr(0, kPrefix.size())) != kPrefix)
        return std::nullopt;
    std::string_view name = sql.substr(kPrefix.size());
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    for (const char ch : name)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '_'))
            return std::nullopt;
    return std::string(name);
}

}  // namespace

OdbcSession::OdbcSession(OdbcTimeouts timeouts, std::shared_ptr<std::atomic<bool>> interrupted)
    : watch(std::move(interrupted), [this] { ReleaseForGood(); }), timeouts_(timeouts) {}

OdbcSession::~OdbcSession() {
    // Every path lets go of the handles inside an operation; should one not
    // have, they are not this thread's to free outside one.
    cancelStatement_ = nullptr;
    if (env_ || dbc_ || statement_)
        calls_detail::RunLeftBehind(
            [handles = std::vector{std::move(statement_), std::move(dbc_),
                                   std::move(env_)}]() mutable { handles.clear(); });
}

void OdbcSession::Check(const odbc::Handle& handle, SQLRETURN rc) {
    if (!Succeeded(rc)) Local([&]() -> int { throw handle.Error(); });
}

void OdbcSession::Connect(OdbcTarget target) {
    target_ = std::move(target);
    // The settings that tell where the source leads and what the driver
    // checks there, taken before the string (with its password) is wiped;
    // of pqopt, which may hold anything, only its sslmode.
    if (!target_.connectionString.empty()) {
        const std::string_view text = target_.connectionString.Text();
        for (const char* key :
             {"DSN", "SERVER", "SERVERNAME", "ADDRESS", "SOCKET", "SSLVERIFY", "SSLMODE"})
            if (auto value = SecuritySettingOfConnectionString(text, key))
                connectionSettings_[key] = std::move(*value);
        if (auto pqopt = SecuritySettingOfConnectionString(text, "PQOPT"))
            connectionSettings_["PQOPT"] = "sslmode=" + PqoptSetting(*pqopt, "sslmode");
        if (const auto dsn = connectionSettings_.find("DSN"); dsn != connectionSettings_.end())
            target_.dsn = dsn->second;
    }
    Local([&] {
        env_ = odbc::Handle::Environment();
        dbc_ = std::make_shared<odbc::Handle>(SQL_HANDLE_DBC, env_);
        // A driver that ignores the login timeout still connects, within
        // our own deadline.
        Unchecked(SQLSetConnectAttr(
            dbc_->get(), SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.loginSeconds)), 0));
        return 0;
    });
    const SQLRETURN rc = watch.Call(DriverCall::Connect, kNoCancel, [&] {
        const SQLRETURN r =
            target_.connectionString.empty()
                ? SQLConnect(dbc_->get(), Chars(target_.dsn), SQL_NTS, Chars(target_.user), SQL_NTS,
                             Chars(target_.password.Text()), SQL_NTS)
                : SQLDriverConnect(dbc_->get(), nullptr, Chars(target_.connectionString.Text()),
                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        // Before this thread may be parked for good: the password goes as
        // soon as the driver lets go of it, and a connect that succeeded
        // after its deadline is disconnected by whoever frees the handle.
        target_.password.Wipe();
        target_.connectionString.Wipe();
        if (Succeeded(r)) dbc_->MarkConnected();
        return r;
    });
    Check(*dbc_, rc);
    // Answered by the driver manager and the drivers without a round trip
    // to the server.
    facts_.driverName = Info(SQL_DRIVER_NAME);
    facts_.driverVersion = Info(SQL_DRIVER_VER);
    facts_.driverManagerVersion = Info(SQL_DM_VER);
    facts_.dbmsName = Info(SQL_DBMS_NAME);
    facts_.dbmsVersion = Info(SQL_DBMS_VER);
    facts_.databaseName = Info(SQL_DATABASE_NAME);
    // psqlODBC answers the concise type of a table's column (SQLDescribeCol
    // too) with a catalog query, run with the statement timeout switched
    // off and on again around it: three round trips for every table and
    // every new column. The verbose SQL_DESC_TYPE comes from the result
    // itself and differs from the concise type only in the date/time and
    // interval codes, which give the same field type.
    typesFromResult_ = AsciiUpper(facts_.driverName).starts_with("PSQLODBC");
    const SourceSecurity source =
        SourceSecurityOf(ServerKindOfDbms(facts_.dbmsName),
                         [this](std::string_view key) { return SourceSetting(key); });
    facts_.host = source.host;
    facts_.security.verified = source.verifies;
    LimitLockWaits();
}

std::string OdbcSession::Info(SQLUSMALLINT type) {
    SQLCHAR value[256] = {};
    SQLSMALLINT length = 0;
    // A name cut short would be a wrong name: none then.
    const SQLRETURN rc =
        Local([&] { return SQLGetInfo(dbc_->get(), type, value, sizeof value, &length); });
    if (!Succeeded(rc) || length >= static_cast<SQLSMALLINT>(sizeof value)) return {};
    return reinterpret_cast<char*>(value);
}

void OdbcSession::LimitLockWaits() {
    // MariaDB's and MySQL's drivers leave SQL_ATTR_QUERY_TIMEOUT to the
    // server, which does not apply it to a statement waiting for a lock
    // (LOCK TABLES waits a day by default): the server's own lock timeouts
    // get the statement timeout instead. One statement for both, one round
    // trip; each on its own where the server refuses one of them (no
    // InnoDB). Best effort, like the attribute; a login being given up is not.
    if (ServerKindOfDbms(facts_.dbmsName) != MYSQL4) return;
    const std::string seconds = std::to_string(timeouts_.statementSeconds);
    try {
        OdbcStatement(*this).Run("SET SESSION lock_wait_timeout=" + seconds +
                                 ", innodb_lock_wait_timeout=" + seconds);
        return;
    } catch (const DbError&) {
        if (watch.GivingUp()) throw;
    }
    for (const char* variable : {"lock_wait_timeout", "innodb_lock_wait_timeout"}) {
        try {
            OdbcStatement(*this).Run(std::string("SET SESSION ") + variable + "=" + seconds);
        } catch (const DbError&) {
            if (watch.GivingUp()) throw;
        }
    }
}

void OdbcSession::ReadSessionFacts() {
    const ServerKind kind = ServerKindOfDbms(facts_.dbmsName);
    // Best effort, like the lock waits: the login does not fail for a fact.
    // A server that refuses the statement gets the next, simpler one.
    for (const std::string& sql : SessionFactsStatements(kind)) {
        try {
            const ResultSet result = Select(sql);
            if (!result.rows.empty()) ReadSessionFactsRow(kind, result.rows[0], facts_);
            return;
        } catch (const DbError&) {
            if (watch.GivingUp()) throw;
        }
    }
}

std::string OdbcSession::SourceSetting(std::string_view key) {
    if (const auto it = connectionSettings_.find(AsciiUpper(key)); it != connectionSettings_.end())
        return it->second;
    if (target_.dsn.empty()) return {};
    char value[1024] = {};
    const std::string name(key);
    const int length = Local([&] {
        return SQLGetPrivateProfileString(target_.dsn.c_str(), name.c_str(), "", value,
                                          sizeof value, "odbc.ini");
    });
    if (length <= 0 || length >= static_cast<int>(sizeof value) - 1) return {};
    return value;
}

void OdbcSession::Disconnect(bool rollback) {
    // The server rolls back what the disconnect leaves open anyway; a
    // rollback that fails still lets the disconnect go on.
    if (rollback && dbc_ && !watch.GivingUp()) {
        try {
            Waiting([&] { return SQLEndTran(SQL_HANDLE_DBC, dbc_->get(), SQL_ROLLBACK); });
        } catch (const DbError&) {
        }
    }
    FreeHandles();
}

void OdbcSession::FreeHandles() {
    cancelStatement_ = nullptr;
    // A cancel that is still inside the driver holds the statement, and
    // through it the rest: it frees them when it returns.
    watch.Close();
    watch.Call(DriverCall::Release, kNoCancel, [&] {
        statement_.reset();
        dbc_.reset();
        env_.reset();
        return 0;
    });
}

void OdbcSession::ReleaseForGood() {
    target_.password.Wipe();
    target_.connectionString.Wipe();
    for (const auto* handle : {&statement_, &dbc_, &env_})
        if (*handle) (*handle)->Free();
}

void OdbcSession::Execute(const std::string& sql) {
    // MariaDB's and MySQL's drivers refuse SET NAMES; the server documents it
    // as these three settings, which they accept. Sent as such to those
    // servers, and as a second try to any other that refuses it: its error
    // is then the server's reason (an unknown name, a lost connection).
    const auto charset = SetNamesTarget(sql);
    const auto setNames = [&] {
        OdbcStatement(*this).Run(Format(
            "SET character_set_client=%s, character_set_connection=%s, character_set_results=%s",
            {*charset, *charset, *charset}));
    };
    if (charset && ServerKindOfDbms(facts_.dbmsName) == MYSQL4) return setNames();
    try {
        OdbcStatement(*this).Run(sql);
    } catch (const DbError&) {
        if (!charset || watch.GivingUp()) throw;
        setNames();
    }
}

std::int64_t OdbcSession::ExecuteBound(const std::string& sql,
                                       const std::vector<std::string>& parameters) {
    OdbcStatement st(*this);
    std::vector<SQLLEN> lengths;
    st.Bind(parameters, lengths);
    // psqlODBC answers SQL_NO_DATA when nothing matched.
    if (st.Run(sql) == SQL_NO_DATA) return 0;
    return st.RowCount();
}

ResultSet OdbcSession::Select(const std::string& sql) {
    OdbcStatement st(*this);
    st.Run(sql);
    return st.ReadRows(typesFromResult_);
}

void OdbcSession::SetAutocommit(bool on) {
    const SQLRETURN rc = Waiting([&] {
        return SQLSetConnectAttr(dbc_->get(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                     on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                 0);
    });
    Check(*dbc_, rc);
}

void OdbcSession::EndTrans(SQLSMALLINT completion, bool& autocommitOn) {
    std::exception_ptr failure;
    try {
        Check(*dbc_, Waiting([&] { return SQLEndTran(SQL_HANDLE_DBC, dbc_->get(), completion); }));
    } catch (const DbError&) {
        if (watch.GivingUp()) throw;
        failure = std::current_exception();
    }
    try {
        SetAutocommit(true);
        autocommitOn = true;
    } catch (const DbError&) {
        if (watch.GivingUp() || !failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velmar

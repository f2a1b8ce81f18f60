#include "connection/odbc_connection.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "connection/server_kind.h"
#include "utils/cp1250.h"
#include "utils/regional.h"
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

FieldType TypeOfColumn(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return FieldType::Integer;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return FieldType::Float;
        case SQL_DATETIME:  // ODBC 2's SQL_DATE, and the verbose type of all below
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIME:
        case SQL_TYPE_TIME:
            return FieldType::DateTime;
        default:
            return FieldType::Text;
    }
}

}  // namespace

// One login's handles and what the driver told of them. Shared by the
// connection and the calls on its worker, so that an abandoned call keeps
// what it uses; freed with the last of them.
class OdbcConnection::Session {
  public:
    explicit Session(OdbcTimeouts timeouts) : timeouts_(timeouts) {}

    void Connect(const std::string& dsn, const std::string& user, const std::string& password);
    // Rolls back first when asked, then disconnects and frees the handles.
    void Disconnect(bool rollback);
    void Execute(const std::string& sql);
    ResultSet Select(const std::string& sql);
    void SetAutocommit(bool on);
    // Ends the transaction and switches autocommit back on; `autocommitOn`
    // tells whether that worked, even when it throws.
    void EndTrans(SQLSMALLINT completion, bool& autocommitOn);
    // From another thread: asks the statement under way to give up.
    void CancelStatement();

    // What the driver reported at the connect.
    std::string dbmsName, databaseName;

  private:
    class Statement;
    std::string Info(SQLUSMALLINT type) const;
    void LimitLockWaits();

    OdbcTimeouts timeouts_;
    // Declared in this order: the connection goes before its environment.
    odbc::Handle env_;
    odbc::Handle dbc_;
    bool typesFromResult_ = false;  // column types without SQLDescribeCol
    // The statement under way, for a cancel from another thread; a cancel
    // that holds it keeps it from being freed under its feet.
    std::mutex activeMutex_;
    std::shared_ptr<odbc::Handle> active_;
};

// One statement handle, registered as the active one while it lives.
class OdbcConnection::Session::Statement {
  public:
    explicit Statement(Session& s)
        : session_(s), stmt_(std::make_shared<odbc::Handle>(SQL_HANDLE_STMT, s.dbc_)) {
        // A driver without a query timeout still runs the statement.
        Unchecked(SQLSetStmtAttr(
            stmt_->get(), SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s.timeouts_.statementSeconds)), 0));
        std::lock_guard lock(s.activeMutex_);
        s.active_ = stmt_;
    }
    ~Statement() {
        std::lock_guard lock(session_.activeMutex_);
        session_.active_.reset();
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQL_NO_DATA (an UPDATE that matched nothing) is success.
    void Run(const std::string& sql) {
        const SQLRETURN rc = SQLExecDirect(stmt_->get(), Chars(sql), SQL_NTS);
        if (rc != SQL_NO_DATA) stmt_->Check(rc);
    }
    SQLHSTMT get() const { return stmt_->get(); }
    void Check(SQLRETURN rc) const { stmt_->Check(rc); }

  private:
    Session& session_;
    std::shared_ptr<odbc::Handle> stmt_;
};

void OdbcConnection::Session::Connect(const std::string& dsn, const std::string& user,
                                      const std::string& password) {
    env_ = odbc::Handle::Environment();
    dbc_ = odbc::Handle(SQL_HANDLE_DBC, env_);
    // A driver that ignores the login timeout still connects, within our
    // own deadline.
    Unchecked(SQLSetConnectAttr(
        dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.loginSeconds)), 0));
    dbc_.Check(SQLConnect(dbc_.get(), Chars(dsn), SQL_NTS, Chars(user), SQL_NTS, Chars(password),
                          SQL_NTS));
    dbc_.MarkConnected();
    // Both answered by the drivers without a round trip to the server.
    dbmsName = Info(SQL_DBMS_NAME);
    databaseName = Info(SQL_DATABASE_NAME);
    // psqlODBC answers the concise type of a table's column (SQLDescribeCol
    // too) with a catalog query, run with the statement timeout switched off
    // and on again around it: three round trips for every table and every
    // new column. The verbose SQL_DESC_TYPE comes from the result itself and
    // differs from the concise type only in the date/time and interval codes,
    // which give the same field type.
    typesFromResult_ = AsciiUpper(Info(SQL_DRIVER_NAME)).starts_with("PSQLODBC");
    LimitLockWaits();
}

std::string OdbcConnection::Session::Info(SQLUSMALLINT type) const {
    SQLCHAR value[256] = {};
    SQLSMALLINT length = 0;
    // A name cut short would be a wrong name: none then.
    if (!Succeeded(SQLGetInfo(dbc_.get(), type, value, sizeof value, &length)) ||
        length >= static_cast<SQLSMALLINT>(sizeof value))
        return {};
    return reinterpret_cast<char*>(value);
}

void OdbcConnection::Session::LimitLockWaits() {
    // MariaDB's and MySQL's drivers leave SQL_ATTR_QUERY_TIMEOUT to the
    // server, which does not apply it to a statement waiting for a lock
    // (LOCK TABLES waits a day by default): the server's own lock timeouts
    // get the statement timeout instead. One statement for both, one round
    // trip; each on its own where the server refuses one of them (no
    // InnoDB). Best effort, like the attribute.
    if (ServerKindOfDbms(dbmsName) != MYSQL4) return;
    const std::string seconds = std::to_string(timeouts_.statementSeconds);
    try {
        Statement(*this).Run("SET SESSION lock_wait_timeout=" + seconds +
                             ", innodb_lock_wait_timeout=" + seconds);
        return;
    } catch (const DbError&) {
    }
    for (const char* variable : {"lock_wait_timeout", "innodb_lock_wait_timeout"}) {
        try {
            Statement(*this).Run(std::string("SET SESSION ") + variable + "=" + seconds);
        } catch (const DbError&) {
        }
    }
}

void OdbcConnection::Session::Disconnect(bool rollback) {
    // The server rolls back what the disconnect leaves open anyway.
    if (rollback) Unchecked(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK));
    dbc_ = {};
    env_ = {};
}

void OdbcConnection::Session::Execute(const std::string& sql) {
    try {
        Statement(*this).Run(sql);
    } catch (const DbError&) {
        // MariaDB's and MySQL's drivers refuse SET NAMES; the server documents
        // it as these three settings, which they accept. Their error is the
        // server's reason (an unknown name, a lost connection), not the refusal.
        const auto charset = SetNamesTarget(sql);
        if (!charset) throw;
        Statement(*this).Run(Format(
            "SET character_set_client=%s, character_set_connection=%s, character_set_results=%s",
            {*charset, *charset, *charset}));
    }
}

ResultSet OdbcConnection::Session::Select(const std::string& sql) {
    Statement st(*this);
    st.Run(sql);
    ResultSet result;
    SQLSMALLINT columns = 0;
    st.Check(SQLNumResultCols(st.get(), &columns));
    std::vector<FieldType> types;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLen = 0, dataType = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        if (typesFromResult_) {
            SQLLEN verboseType = 0;
            st.Check(
                SQLColAttribute(st.get(), c, SQL_DESC_NAME, name, sizeof name, &nameLen, nullptr));
            st.Check(
                SQLColAttribute(st.get(), c, SQL_DESC_TYPE, nullptr, 0, nullptr, &verboseType));
            dataType = static_cast<SQLSMALLINT>(verboseType);
        } else {
            st.Check(SQLDescribeCol(st.get(), c, name, sizeof name, &nameLen, &dataType, &size,
                                    &decimals, &nullable));
        }
        result.columns.emplace_back(
            reinterpret_cast<char*>(name),
            std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLen, 0)),
                             sizeof name - 1));
        types.push_back(TypeOfColumn(dataType));
    }
    for (;;) {
        const SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) break;
        st.Check(rc);
        std::vector<Field> row;
        row.reserve(types.size());
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLLEN ind = 0;
            switch (types[c - 1]) {
                case FieldType::Integer: {
                    SQLBIGINT v = 0;
                    st.Check(SQLGetData(st.get(), c, SQL_C_SBIGINT, &v, 0, &ind));
                    row.push_back(ind == SQL_NULL_DATA ? Field::Null() : Field::Integer(v));
                    break;
                }
                case FieldType::Float: {
                    double v = 0;
                    st.Check(SQLGetData(st.get(), c, SQL_C_DOUBLE, &v, 0, &ind));
                    row.push_back(ind == SQL_NULL_DATA ? Field::Null() : Field::Float(v));
                    break;
                }
                case FieldType::DateTime: {
                    SQL_TIMESTAMP_STRUCT ts{};
                    st.Check(SQLGetData(st.get(), c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind));
                    if (ind == SQL_NULL_DATA) {
                        row.push_back(Field::Null());
                    } else {
                        const int year = ts.year ? ts.year : 1899;
                        const int month = ts.month ? ts.month : 12;
                        const int day = ts.day ? ts.day : 30;
                        row.push_back(Field::DateTime(
                            EncodeDateTime(year, month, day, ts.hour, ts.minute, ts.second,
                                           static_cast<int>(ts.fraction / 1000000))));
                    }
                    break;
                }
                default: {
                    // Text travels byte for byte; read it in chunks of any length.
                    std::string value;
                    char buf[4096];
                    bool isNull = false;
                    for (;;) {
                        const SQLRETURN r =
                            SQLGetData(st.get(), c, SQL_C_CHAR, buf, sizeof buf, &ind);
                        if (r == SQL_NO_DATA) break;
                        st.Check(r);
                        if (ind == SQL_NULL_DATA) {
                            isNull = true;
                            break;
                        }
                        const size_t chunk =
                            (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))
                                ? sizeof buf - 1
                                : static_cast<size_t>(ind);
                        value.append(buf, chunk);
                        if (r == SQL_SUCCESS) break;
                    }
                    row.push_back(isNull ? Field::Null() : Field::Text(std::move(value)));
                    break;
                }
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

void OdbcConnection::Session::SetAutocommit(bool on) {
    dbc_.Check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                     on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                 0));
}

void OdbcConnection::Session::EndTrans(SQLSMALLINT completion, bool& autocommitOn) {
    std::optional<DbError> failure;
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), completion))) failure = dbc_.Error();
    try {
        SetAutocommit(true);
        autocommitOn = true;
    } catch (const DbError& e) {
        if (!failure) failure = e;
    }
    if (failure) throw *failure;
}

void OdbcConnection::Session::CancelStatement() {
    std::shared_ptr<odbc::Handle> statement;
    {
        std::lock_guard lock(activeMutex_);
        statement = active_;
    }
    // Nothing to do when the statement has just ended.
    if (statement) Unchecked(SQLCancel(statement->get()));
}

OdbcTimeouts TimeoutsFromEnvironment() {
    OdbcTimeouts timeouts;
    const char* text = std::getenv("VELMAR_TEST_TIMEOUTS");
    if (!text) return timeouts;
    int login = 0, statement = 0;
    char rest = 0;
    if (std::sscanf(text, "%d,%d%c", &login, &statement, &rest) != 2) return timeouts;
    // Only ever shorter than the product's.
    if (login >= 1 && login <= timeouts.loginSeconds) timeouts.loginSeconds = login;
    if (statement >= 1 && statement <= timeouts.statementSeconds)
        timeouts.statementSeconds = statement;
    return timeouts;
}

OdbcConnection::OdbcConnection(OdbcTimeouts timeouts) : timeouts_(timeouts) {}

OdbcConnection::~OdbcConnection() {
    Close();
}

void OdbcConnection::Open(const std::string& dsn, const std::string& user,
                          const std::string& password) {
    Close();
    // SQLConnect takes at most SQL_NTS-terminated strings; a name with an
    // embedded NUL would silently be cut, so refuse it instead.
    for (const std::string* s : {&dsn, &user, &password})
        if (s->find('\0') != std::string::npos)
            throw DbError(W1250("Přihlašovací údaje obsahují nepovolený znak NUL."));
    auto session = std::make_shared<Session>(timeouts_);
    auto worker = std::make_unique<CallWorker>();
    const int waited = timeouts_.loginSeconds + kDeadlineMargin;
    const auto deadline = Clock::now() + std::chrono::seconds(waited);
    CallWorker::Limits limits;
    limits.deadline = deadline;
    limits.interrupted = &interrupted_;
    const CallWorker::Outcome outcome = worker->Run(
        [session, dsn, user, password = std::string(password)]() mutable {
            const struct Forget {
                std::string& secret;
                ~Forget() { std::fill(secret.begin(), secret.end(), '\0'); }
            } forget{password};
            session->Connect(dsn, user, password);
        },
        limits);
    Settle(outcome, Timeout(true, waited),
           W1250("Spojení s databází bylo ukončeno při přihlášení."));
    dbmsName_ = session->dbmsName;
    databaseName_ = session->databaseName;
    session_ = std::move(session);
    worker_ = std::move(worker);
    loginDeadline_ = deadline;
    inTransaction_ = false;
}

void OdbcConnection::LoginDone() {
    loginDeadline_.reset();
}

void OdbcConnection::Close() {
    if (session_ && worker_) {
        const bool rollback = inTransaction_;
        try {
            Call([rollback](Session& s) { s.Disconnect(rollback); });
        } catch (const std::exception&) {
            // Closed either way: the handles go with the session.
        }
    }
    worker_.reset();
    session_.reset();
    lost_.clear();
    loginDeadline_.reset();
    inTransaction_ = false;
    dbmsName_.clear();
    databaseName_.clear();
}

void OdbcConnection::Cancel() {
    interrupted_ = true;
}

void OdbcConnection::SetStopCheck(std::function<bool()> stopWanted) {
    stopWanted_ = std::move(stopWanted);
}

void OdbcConnection::RequireOpen() const {
    if (!lost_.empty()) throw DbError(lost_, kStateConnectionLost);
    if (!IsOpen()) throw DbError(W1250("Databáze není připojena."));
}

DbError OdbcConnection::Timeout(bool login, int seconds) {
    return login
               ? DbError(Format(W1250("Server neodpověděl na přihlášení do %d sekund."), {seconds}),
                         kStateLoginTimeout)
               : DbError(Format(W1250("Server neodpověděl na příkaz do %d sekund."), {seconds}),
                         kStateStatementTimeout);
}

void OdbcConnection::Call(std::function<void(Session&)> call) {
    RequireOpen();
    const auto now = Clock::now();
    int waited = timeouts_.statementSeconds + kDeadlineMargin;
    auto deadline = now + std::chrono::seconds(waited);
    const bool login = loginDeadline_ && *loginDeadline_ < deadline;
    if (login) {
        deadline = *loginDeadline_;
        waited = timeouts_.loginSeconds + kDeadlineMargin;
        if (deadline <= now) throw Timeout(true, waited);
    }
    CallWorker::Limits limits;
    limits.deadline = deadline;
    limits.cancel = [session = session_] { session->CancelStatement(); };
    limits.stopWanted = stopWanted_ ? &stopWanted_ : nullptr;
    limits.interrupted = &interrupted_;
    const CallWorker::Outcome outcome =
        worker_->Run([session = session_, call = std::move(call)] { call(*session); }, limits);
    Settle(outcome, Timeout(login, waited),
           Format(W1250("Spojení s databází bylo ukončeno, protože server neodpověděl do %d "
                        "sekund. Připojte se znovu."),
                  {waited}));
}

void OdbcConnection::Settle(const CallWorker::Outcome& outcome, const DbError& late,
                            const std::string& lost) {
    if (!outcome.returned) {
        // The worker keeps the handles of the call it is left with; this
        // connection never touches them again.
        worker_.reset();
        session_.reset();
        lost_ = outcome.ending == CallWorker::Ending::Stopped
                    ? W1250("Spojení s databází bylo ukončeno při přerušení. Připojte se znovu.")
                    : lost;
        inTransaction_ = false;
    }
    switch (outcome.ending) {
        case CallWorker::Ending::Answered:
            if (outcome.error) std::rethrow_exception(outcome.error);
            return;
        case CallWorker::Ending::Deadline:
            // An answer that came with the cancel is an answer.
            if (!outcome.returned || outcome.error) throw late;
            return;
        case CallWorker::Ending::Stopped:
            if (outcome.returned && !outcome.error && !interrupted_) return;
            throw EAbort();
    }
}

void OdbcConnection::Execute(const std::string& sql) {
    Call([sql](Session& s) { s.Execute(sql); });
}

ResultSet OdbcConnection::Select(const std::string& sql) {
    auto result = std::make_shared<ResultSet>();
    Call([sql, result](Session& s) { *result = s.Select(sql); });
    return std::move(*result);
}

void OdbcConnection::BeginTrans() {
    Call([](Session& s) { s.SetAutocommit(false); });
    inTransaction_ = true;
}

void OdbcConnection::EndTrans(SQLSMALLINT completion) {
    // Autocommit left off would keep every later statement in a transaction
    // that nobody commits: that is a failure too, and the transaction counts
    // as open until autocommit is back.
    auto autocommitOn = std::make_shared<bool>(false);
    try {
        Call([completion, autocommitOn](Session& s) { s.EndTrans(completion, *autocommitOn); });
    } catch (...) {
        if (*autocommitOn || !IsOpen()) inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
}

void OdbcConnection::CommitTrans() {
    EndTrans(SQL_COMMIT);
}
void OdbcConnection::RollbackTrans() {
    EndTrans(SQL_ROLLBACK);
}

}  // namespace velmar

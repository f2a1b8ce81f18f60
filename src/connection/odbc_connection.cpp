#include "connection/odbc_connection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "connection/server_kind.h"
#include "platform/odbc.h"
#include "utils/cp1250.h"
#include "utils/regional.h"
#include "utils/secret.h"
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

// What a login goes to: a data source with a user and a password, or a
// driver named in a connection string.
struct OdbcConnection::Target {
    const std::string* dsn = nullptr;
    const std::string* user = nullptr;
    const std::string* password = nullptr;
    const std::string* connectionString = nullptr;
};

// One login's handles and what the driver told of them. Every driver call on
// them goes through the watch, on the thread of the operation under way; an
// operation given up keeps the session until its thread has released it.
class OdbcConnection::Session {
  public:
    Session(OdbcTimeouts timeouts, std::shared_ptr<std::atomic<bool>> interrupted)
        : watch(std::move(interrupted), [this] { ReleaseForGood(); }), timeouts_(timeouts) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Connect(const Target& target);
    // Rolls back first when asked, then disconnects and frees the handles.
    void Disconnect(bool rollback);
    void Execute(const std::string& sql);
    std::int64_t ExecuteBound(const std::string& sql, const std::vector<std::string>& parameters);
    ResultSet Select(const std::string& sql);
    void SetAutocommit(bool on);
    // Ends the transaction and switches autocommit back on; `autocommitOn`
    // tells whether that worked, even when it throws.
    void EndTrans(SQLSMALLINT completion, bool& autocommitOn);

    // The session's character set, as the server names it; empty when it
    // does not say.
    std::string Charset();

    Watch watch;
    // What the driver reported at the connect.
    ConnectionFacts facts;

  private:
    class Statement;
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
    void LimitLockWaits();
    // On a thread that was given up, once the driver let it go.
    void ReleaseForGood();

    static inline const std::function<void()> kNoCancel;
    OdbcTimeouts timeouts_;
    std::shared_ptr<odbc::Handle> env_;
    std::shared_ptr<odbc::Handle> dbc_;
    std::shared_ptr<odbc::Handle> statement_;  // kept from one statement to the next
    std::function<void()> cancelStatement_;    // its cancel, holding it
    bool typesFromResult_ = false;             // column types without SQLDescribeCol
};

// One statement on the session's statement handle, which is made once and
// kept for the next statement with its cursor closed: a handle per statement
// costs the drivers an allocation and a query timeout each time. A cancel
// holds the handle, and through it the connection, until the connection's own
// thread lets the cancel go; a statement that was cancelled, or whose cursor
// would not close, leaves the next one a new handle.
class OdbcConnection::Session::Statement {
  public:
    explicit Statement(Session& s) : session_(s) {
        if (s.statement_) return;
        s.Local([&] {
            s.statement_ = std::make_shared<odbc::Handle>(SQL_HANDLE_STMT, s.dbc_);
            // A driver without a query timeout still runs the statement.
            Unchecked(SQLSetStmtAttr(
                s.statement_->get(), SQL_ATTR_QUERY_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s.timeouts_.statementSeconds)),
                0));
            return 0;
        });
        s.cancelStatement_ = [stmt = s.statement_] { Unchecked(SQLCancel(stmt->get())); };
    }
    ~Statement() {
        try {
            if (!session_.watch.GivingUp() &&
                Succeeded(Do([](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); })) &&
                (!bound_ ||
                 Succeeded(Do([](SQLHSTMT h) { return SQLFreeStmt(h, SQL_RESET_PARAMS); }))))
                return;
        } catch (...) {
        }
        session_.statement_.reset();
        session_.cancelStatement_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Text parameters for the "?" of the next statement, in order; the texts
    // and `lengths` stay where they are until it has run.
    void Bind(const std::vector<std::string>& texts, std::vector<SQLLEN>& lengths) {
        bound_ = true;
        lengths.resize(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            lengths[i] = static_cast<SQLLEN>(texts[i].size());
            Check(Do([&](SQLHSTMT h) {
                return SQLBindParameter(
                    h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                    std::max<SQLULEN>(texts[i].size(), 1), 0, const_cast<char*>(texts[i].data()),
                    lengths[i], &lengths[i]);
            }));
        }
    }
    // SQL_NO_DATA (an UPDATE or DELETE that matched nothing) is success;
    // it is what the call returned.
    SQLRETURN Run(const std::string& sql) {
        const SQLRETURN rc = session_.watch.Call(
            DriverCall::Statement, session_.cancelStatement_,
            [&] { return SQLExecDirect(session_.statement_->get(), Chars(sql), SQL_NTS); });
        if (rc != SQL_NO_DATA) Check(rc);
        return rc;
    }
    // Any other call on the statement.
    template <class F>
    SQLRETURN Do(F&& call) {
        return session_.Waiting([&] { return call(session_.statement_->get()); });
    }
    void Check(SQLRETURN rc) const { session_.Check(*session_.statement_, rc); }

  private:
    Session& session_;
    bool bound_ = false;
};

void OdbcConnection::Session::Check(const odbc::Handle& handle, SQLRETURN rc) {
    if (!Succeeded(rc)) Local([&]() -> int { throw handle.Error(); });
}

void OdbcConnection::Session::Connect(const Target& target) {
    Local([&] {
        env_ = odbc::Handle::Environment();
        dbc_ = std::make_shared<odbc::Handle>(SQL_HANDLE_DBC, env_);
        // A driver that ignores the login timeout still connects, within our
        // own deadline.
        Unchecked(SQLSetConnectAttr(
            dbc_->get(), SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.loginSeconds)), 0));
        return 0;
    });
    const SQLRETURN rc = watch.Call(DriverCall::Connect, kNoCancel, [&] {
        if (target.connectionString)
            return SQLDriverConnect(dbc_->get(), nullptr, Chars(*target.connectionString), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        return SQLConnect(dbc_->get(), Chars(*target.dsn), SQL_NTS, Chars(*target.user), SQL_NTS,
                          Chars(*target.password), SQL_NTS);
    });
    Check(*dbc_, rc);
    dbc_->MarkConnected();
    // Answered by the driver manager and the drivers without a round trip to
    // the server.
    facts.driverName = Info(SQL_DRIVER_NAME);
    facts.driverVersion = Info(SQL_DRIVER_VER);
    facts.driverManagerVersion = Info(SQL_DM_VER);
    facts.dbmsName = Info(SQL_DBMS_NAME);
    facts.dbmsVersion = Info(SQL_DBMS_VER);
    facts.databaseName = Info(SQL_DATABASE_NAME);
    // psqlODBC answers the concise type of a table's column (SQLDescribeCol
    // too) with a catalog query, run with the statement timeout switched off
    // and on again around it: three round trips for every table and every
    // new column. The verbose SQL_DESC_TYPE comes from the result itself and
    // differs from the concise type only in the date/time and interval codes,
    // which give the same field type.
    typesFromResult_ = AsciiUpper(facts.driverName).starts_with("PSQLODBC");
    LimitLockWaits();
}

std::string OdbcConnection::Session::Info(SQLUSMALLINT type) {
    SQLCHAR value[256] = {};
    SQLSMALLINT length = 0;
    // A name cut short would be a wrong name: none then.
    const SQLRETURN rc =
        Local([&] { return SQLGetInfo(dbc_->get(), type, value, sizeof value, &length); });
    if (!Succeeded(rc) || length >= static_cast<SQLSMALLINT>(sizeof value)) return {};
    return reinterpret_cast<char*>(value);
}

void OdbcConnection::Session::LimitLockWaits() {
    // MariaDB's and MySQL's drivers leave SQL_ATTR_QUERY_TIMEOUT to the
    // server, which does not apply it to a statement waiting for a lock
    // (LOCK TABLES waits a day by default): the server's own lock timeouts
    // get the statement timeout instead. One statement for both, one round
    // trip; each on its own where the server refuses one of them (no
    // InnoDB). Best effort, like the attribute; a login being given up is not.
    if (ServerKindOfDbms(facts.dbmsName) != MYSQL4) return;
    const std::string seconds = std::to_string(timeouts_.statementSeconds);
    try {
        Statement(*this).Run("SET SESSION lock_wait_timeout=" + seconds +
                             ", innodb_lock_wait_timeout=" + seconds);
        return;
    } catch (const DbError&) {
        if (watch.GivingUp()) throw;
    }
    for (const char* variable : {"lock_wait_timeout", "innodb_lock_wait_timeout"}) {
        try {
            Statement(*this).Run(std::string("SET SESSION ") + variable + "=" + seconds);
        } catch (const DbError&) {
            if (watch.GivingUp()) throw;
        }
    }
}

std::string OdbcConnection::Session::Charset() {
    const char* sql = nullptr;
    switch (ServerKindOfDbms(facts.dbmsName)) {
        case MYSQL4:
            sql = "SELECT @@character_set_client";
            break;
        case PGSQL8:
            sql = "SHOW client_encoding";
            break;
        default:
            // MS SQL Server has no character set of the session.
            return {};
    }
    // Best effort, like the lock waits: the login does not fail for a fact.
    try {
        const ResultSet result = Select(sql);
        if (!result.rows.empty() && !result.rows[0].empty()) return result.rows[0][0].AsString();
    } catch (const DbError&) {
        if (watch.GivingUp()) throw;
    }
    return {};
}

void OdbcConnection::Session::Disconnect(bool rollback) {
    // The server rolls back what the disconnect leaves open anyway.
    if (rollback) Waiting([&] { return SQLEndTran(SQL_HANDLE_DBC, dbc_->get(), SQL_ROLLBACK); });
    Waiting([&] {
        cancelStatement_ = nullptr;
        statement_.reset();
        dbc_.reset();
        env_.reset();
        return 0;
    });
}

void OdbcConnection::Session::ReleaseForGood() {
    for (const auto* handle : {&statement_, &dbc_, &env_})
        if (*handle) (*handle)->Free();
}

void OdbcConnection::Session::Execute(const std::string& sql) {
    // MariaDB's and MySQL's drivers refuse SET NAMES; the server documents it
    // as these three settings, which they accept. Sent as such to those
    // servers, and as a second try to any other that refuses it: its error
    // is then the server's reason (an unknown name, a lost connection).
    const auto charset = SetNamesTarget(sql);
    const auto setNames = [&] {
        Statement(*this).Run(Format(
            "SET character_set_client=%s, character_set_connection=%s, character_set_results=%s",
            {*charset, *charset, *charset}));
    };
    if (charset && ServerKindOfDbms(facts.dbmsName) == MYSQL4) return setNames();
    try {
        Statement(*this).Run(sql);
    } catch (const DbError&) {
        if (!charset || watch.GivingUp()) throw;
        setNames();
    }
}

std::int64_t OdbcConnection::Session::ExecuteBound(const std::string& sql,
                                                   const std::vector<std::string>& parameters) {
    Statement st(*this);
    std::vector<SQLLEN> lengths;
    st.Bind(parameters, lengths);
    // psqlODBC answers SQL_NO_DATA when nothing matched.
    if (st.Run(sql) == SQL_NO_DATA) return 0;
    SQLLEN rows = -1;
    st.Check(st.Do([&](SQLHSTMT h) { return SQLRowCount(h, &rows); }));
    return rows;
}

ResultSet OdbcConnection::Session::Select(const std::string& sql) {
    Statement st(*this);
    st.Run(sql);
    ResultSet result;
    SQLSMALLINT columns = 0;
    st.Check(st.Do([&](SQLHSTMT h) { return SQLNumResultCols(h, &columns); }));
    std::vector<FieldType> types;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLen = 0, dataType = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        if (typesFromResult_) {
            SQLLEN verboseType = 0;
            st.Check(st.Do([&](SQLHSTMT h) {
                return SQLColAttribute(h, c, SQL_DESC_NAME, name, sizeof name, &nameLen, nullptr);
            }));
            st.Check(st.Do([&](SQLHSTMT h) {
                return SQLColAttribute(h, c, SQL_DESC_TYPE, nullptr, 0, nullptr, &verboseType);
            }));
            dataType = static_cast<SQLSMALLINT>(verboseType);
        } else {
            st.Check(st.Do([&](SQLHSTMT h) {
                return SQLDescribeCol(h, c, name, sizeof name, &nameLen, &dataType, &size,
                                      &decimals, &nullable);
            }));
        }
        result.columns.emplace_back(
            reinterpret_cast<char*>(name),
            std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLen, 0)),
                             sizeof name - 1));
        types.push_back(TypeOfColumn(dataType));
    }
    for (;;) {
        const SQLRETURN rc = st.Do([](SQLHSTMT h) { return SQLFetch(h); });
        if (rc == SQL_NO_DATA) break;
        st.Check(rc);
        std::vector<Field> row;
        row.reserve(types.size());
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLLEN ind = 0;
            switch (types[c - 1]) {
                case FieldType::Integer: {
                    SQLBIGINT v = 0;
                    st.Check(st.Do(
                        [&](SQLHSTMT h) { return SQLGetData(h, c, SQL_C_SBIGINT, &v, 0, &ind); }));
                    row.push_back(ind == SQL_NULL_DATA ? Field::Null() : Field::Integer(v));
                    break;
                }
                case FieldType::Float: {
                    double v = 0;
                    st.Check(st.Do(
                        [&](SQLHSTMT h) { return SQLGetData(h, c, SQL_C_DOUBLE, &v, 0, &ind); }));
                    row.push_back(ind == SQL_NULL_DATA ? Field::Null() : Field::Float(v));
                    break;
                }
                case FieldType::DateTime: {
                    SQL_TIMESTAMP_STRUCT ts{};
                    st.Check(st.Do([&](SQLHSTMT h) {
                        return SQLGetData(h, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
                    }));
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
                        const SQLRETURN r = st.Do([&](SQLHSTMT h) {
                            return SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                        });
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
    const SQLRETURN rc = Waiting([&] {
        return SQLSetConnectAttr(dbc_->get(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                     on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                 0);
    });
    Check(*dbc_, rc);
}

void OdbcConnection::Session::EndTrans(SQLSMALLINT completion, bool& autocommitOn) {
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

OdbcConnection::OdbcConnection(OdbcTimeouts timeouts)
    : timeouts_(timeouts), interrupted_(std::make_shared<std::atomic<bool>>(false)) {}

OdbcConnection::~OdbcConnection() {
    Close();
}

void OdbcConnection::Open(const std::string& dsn, const std::string& user,
                          const std::string& password) {
    // SQLConnect takes at most SQL_NTS-terminated strings; a name with an
    // embedded NUL would silently be cut, so refuse it instead.
    for (const std::string* s : {&dsn, &user, &password})
        if (s->find('\0') != std::string::npos)
            throw DbError(W1250("Přihlašovací údaje obsahují nepovolený znak NUL."));
    if (!Job::OnJobThread()) {
        // The job has its own copies: a job that is given up may still be
        // inside the driver with them when this caller is long gone.
        auto secret = std::make_shared<SecretText>(password);
        Job::Run([this, dsn, user, secret] { Open(dsn, user, secret->text); });
        return;
    }
    Target target;
    target.dsn = &dsn;
    target.user = &user;
    target.password = &password;
    Login(target);
}

void OdbcConnection::OpenConnectionString(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        throw DbError(W1250("Přihlašovací údaje obsahují nepovolený znak NUL."));
    if (!Job::OnJobThread()) {
        auto secret = std::make_shared<SecretText>(text);
        Job::Run([this, secret] { OpenConnectionString(secret->text); });
        return;
    }
    Target target;
    target.connectionString = &text;
    Login(target);
}

void OdbcConnection::Login(const Target& target) {
    Close();
    if (*interrupted_) throw EAbort();
    // Every login that a server never answered holds a thread, a socket and
    // the driver's memory; past a few, trying again the same way will not help.
    if (CallsLeftBehind() >= kMaxLeftBehind)
        throw DbError(
            W1250("Přihlášení není možné: příliš mnoho dřívějších volání ovladače ODBC "
                  "stále čeká na server, který neodpověděl. Ukončete program a "
                  "spusťte jej znovu."));
    auto session = std::make_shared<Session>(timeouts_, interrupted_);
    const int waited = timeouts_.loginSeconds + kDeadlineMargin;
    const auto deadline = Clock::now() + std::chrono::seconds(waited);
    session->watch.Begin(deadline, true, waited);
    std::exception_ptr failure;
    try {
        session->Connect(target);
    } catch (...) {
        failure = std::current_exception();
    }
    session->watch.End(failure);
    facts_ = session->facts;
    session_ = std::move(session);
    loginDeadline_ = deadline;
    inTransaction_ = false;
}

void OdbcConnection::LoginDone() {
    loginDeadline_.reset();
}

bool OdbcConnection::IsOpen() const {
    return session_ && !session_->watch.Lost();
}

void OdbcConnection::Close() {
    if (IsOpen()) {
        try {
            if (Job::OnJobThread())
                Disconnect();
            else
                Job::Run([this] { Disconnect(); });
        } catch (...) {
            // Closed either way: the handles go with the session, or with the
            // thread that was given up.
        }
    }
    session_.reset();
    lost_.clear();
    loginDeadline_.reset();
    inTransaction_ = false;
    facts_ = {};
}

void OdbcConnection::Disconnect() {
    const bool rollback = inTransaction_;
    Call([rollback](Session& s) { s.Disconnect(rollback); });
}

void OdbcConnection::Cancel() {
    *interrupted_ = true;
    WakeForInterrupt();
}

void OdbcConnection::SetStopCheck(std::function<bool()> stopWanted) {
    stopWanted_ = std::move(stopWanted);
    if (session_) session_->watch.SetStopCheck(stopWanted_);
}

void OdbcConnection::RequireOpen() {
    if (session_ && session_->watch.Lost()) {
        lost_ = session_->watch.LostMessage();
        session_.reset();
        inTransaction_ = false;
    }
    if (!lost_.empty()) throw DbError(lost_, kStateConnectionLost);
    if (!session_) throw DbError(W1250("Databáze není připojena."));
}

void OdbcConnection::Call(const std::function<void(Session&)>& call) {
    RequireOpen();
    const std::shared_ptr<Session> session = session_;
    const auto now = Clock::now();
    int waited = timeouts_.statementSeconds + kDeadlineMargin;
    auto deadline = now + std::chrono::seconds(waited);
    const bool login = loginDeadline_ && *loginDeadline_ < deadline;
    if (login) {
        deadline = *loginDeadline_;
        waited = timeouts_.loginSeconds + kDeadlineMargin;
        if (deadline <= now) throw TimeoutError(true, waited);
    }
    session->watch.Begin(deadline, login, waited);
    std::exception_ptr failure;
    try {
        call(*session);
    } catch (...) {
        failure = std::current_exception();
    }
    session->watch.End(failure);
}

// Each operation runs whole on a job's thread: called on any other, it runs
// as a job of its own with copies of what it is given, and hands its result
// back only after it has ended.

void OdbcConnection::Execute(const std::string& sql) {
    if (!Job::OnJobThread()) return Job::Run([this, sql] { Execute(sql); });
    Call([&sql](Session& s) { s.Execute(sql); });
}

std::int64_t OdbcConnection::ExecuteBound(const std::string& sql,
                                          const std::vector<std::string>& parameters) {
    if (!Job::OnJobThread()) {
        std::int64_t rows = 0;
        Job::Run([this, sql, parameters, &rows] { rows = ExecuteBound(sql, parameters); });
        return rows;
    }
    std::int64_t rows = 0;
    Call([&](Session& s) { rows = s.ExecuteBound(sql, parameters); });
    return rows;
}

ResultSet OdbcConnection::Select(const std::string& sql) {
    ResultSet result;
    if (!Job::OnJobThread()) {
        Job::Run([this, sql, &result] { result = Select(sql); });
        return result;
    }
    Call([&](Session& s) { result = s.Select(sql); });
    return result;
}

void OdbcConnection::ReadCharset() {
    if (!Job::OnJobThread()) return Job::Run([this] { ReadCharset(); });
    Call([this](Session& s) { facts_.charset = s.Charset(); });
}

void OdbcConnection::BeginTrans() {
    if (!Job::OnJobThread()) return Job::Run([this] { BeginTrans(); });
    Call([](Session& s) { s.SetAutocommit(false); });
    inTransaction_ = true;
}

void OdbcConnection::EndTrans(SQLSMALLINT completion) {
    if (!Job::OnJobThread()) return Job::Run([this, completion] { EndTrans(completion); });
    // Autocommit left off would keep every later statement in a transaction
    // that nobody commits: that is a failure too, and the transaction counts
    // as open until autocommit is back.
    bool autocommitOn = false;
    try {
        Call([&](Session& s) { s.EndTrans(completion, autocommitOn); });
    } catch (...) {
        if (autocommitOn || !IsOpen()) inTransaction_ = false;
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

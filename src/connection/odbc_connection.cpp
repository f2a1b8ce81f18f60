#include "connection/odbc_connection.h"

#include <sqlext.h>

#include <charconv>
#include <cstring>
#include <optional>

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

// One statement handle, registered as the active one while it lives.
class OdbcConnection::Statement {
  public:
    explicit Statement(OdbcConnection& c) : conn_(c), stmt_(SQL_HANDLE_STMT, c.dbc_) {
        // A driver without a query timeout still runs the statement.
        Unchecked(SQLSetStmtAttr(
            stmt_.get(), SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(c.timeouts_.statementSeconds)), 0));
        std::lock_guard lock(c.activeMutex_);
        c.active_ = stmt_.get();
    }
    ~Statement() {
        std::lock_guard lock(conn_.activeMutex_);
        conn_.active_ = SQL_NULL_HSTMT;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQL_NO_DATA (an UPDATE that matched nothing) is success.
    void Run(const std::string& sql) {
        const SQLRETURN rc = SQLExecDirect(stmt_.get(), Chars(sql), SQL_NTS);
        if (rc != SQL_NO_DATA) stmt_.Check(rc);
    }
    SQLHSTMT get() const { return stmt_.get(); }
    void Check(SQLRETURN rc) const { stmt_.Check(rc); }

  private:
    OdbcConnection& conn_;
    odbc::Handle stmt_;
};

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
    odbc::Handle env = odbc::Handle::Environment();
    odbc::Handle dbc(SQL_HANDLE_DBC, env);
    // A driver that ignores the login timeout still connects.
    Unchecked(SQLSetConnectAttr(
        dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.loginSeconds)), 0));
    dbc.Check(
        SQLConnect(dbc.get(), Chars(dsn), SQL_NTS, Chars(user), SQL_NTS, Chars(password), SQL_NTS));
    dbc.MarkConnected();
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    inTransaction_ = false;
    // psqlODBC answers the concise type of a table's column (SQLDescribeCol
    // too) with a catalog query, run with the statement timeout switched off
    // and on again around it: three round trips for every table and every
    // new column. The verbose SQL_DESC_TYPE comes from the result itself and
    // differs from the concise type only in the date/time and interval codes,
    // which give the same field type.
    typesFromResult_ = AsciiUpper(Info(SQL_DRIVER_NAME)).starts_with("PSQLODBC");
    LimitLockWaits();
}

std::string OdbcConnection::Info(SQLUSMALLINT type) const {
    SQLCHAR value[64] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(SQLGetInfo(dbc_.get(), type, value, sizeof value, &length))) return {};
    return reinterpret_cast<char*>(value);
}

void OdbcConnection::LimitLockWaits() {
    // MariaDB's and MySQL's drivers leave SQL_ATTR_QUERY_TIMEOUT to the
    // server, which does not apply it to a statement waiting for a lock
    // (LOCK TABLES waits a day by default): the server's own lock timeouts
    // get the statement timeout instead. Best effort, like the attribute.
    const std::string dbms = AsciiUpper(Info(SQL_DBMS_NAME));
    if (dbms.find("MARIADB") == std::string::npos && dbms.find("MYSQL") == std::string::npos)
        return;
    const std::string seconds = std::to_string(timeouts_.statementSeconds);
    for (const char* variable : {"lock_wait_timeout", "innodb_lock_wait_timeout"}) {
        try {
            Statement(*this).Run(std::string("SET SESSION ") + variable + "=" + seconds);
        } catch (const DbError&) {
        }
    }
}

void OdbcConnection::Close() {
    // The server rolls back what the disconnect leaves open anyway.
    if (dbc_ && inTransaction_) Unchecked(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK));
    dbc_ = {};
    env_ = {};
    inTransaction_ = false;
}

void OdbcConnection::RequireOpen() const {
    if (!IsOpen()) throw DbError(W1250("Databáze není připojena."));
}

void OdbcConnection::Execute(const std::string& sql) {
    RequireOpen();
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

ResultSet OdbcConnection::Select(const std::string& sql) {
    RequireOpen();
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

void OdbcConnection::BeginTrans() {
    RequireOpen();
    dbc_.Check(SQLSetConnectAttr(
        dbc_.get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0));
    inTransaction_ = true;
}

void OdbcConnection::EndTrans(SQLSMALLINT completion) {
    RequireOpen();
    std::optional<DbError> failure;
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), completion))) failure = dbc_.Error();
    // Autocommit left off would keep every later statement in a transaction
    // that nobody commits: that is a failure too, and the transaction counts
    // as open until autocommit is back.
    if (Succeeded(SQLSetConnectAttr(
            dbc_.get(), SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0)))
        inTransaction_ = false;
    else if (!failure)
        failure = dbc_.Error();
    if (failure) throw *failure;
}

void OdbcConnection::CommitTrans() {
    EndTrans(SQL_COMMIT);
}
void OdbcConnection::RollbackTrans() {
    EndTrans(SQL_ROLLBACK);
}

void OdbcConnection::Cancel() {
    std::lock_guard lock(activeMutex_);
    // Nothing to do when the statement has just ended.
    if (active_ != SQL_NULL_HSTMT) Unchecked(SQLCancel(active_));
}

}  // namespace velmar

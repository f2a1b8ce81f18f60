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

bool Ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

SQLCHAR* Chars(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle) {
    throw DbError(OdbcDiagnostic(type, handle));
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

std::string OdbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[256] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &length);
    if (!Ok(rc) || length <= 0) {
        // unixODBC gives no record for a Unicode driver's message that its
        // narrow conversion cannot carry (MariaDB's, with Czech letters in
        // a cp1250 session); the message field itself still has it.
        length = 0;
        if (!Ok(SQLGetDiagField(handleType, handle, 1, SQL_DIAG_MESSAGE_TEXT, message,
                                sizeof message, &length)) ||
            length <= 0)
            return W1250("Neznámá chyba ovladače ODBC.");
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(length), sizeof message - 1);
    return std::string(reinterpret_cast<char*>(message), n);
}

// One statement handle, registered as the active one while it lives.
class OdbcConnection::Statement {
  public:
    explicit Statement(OdbcConnection& c) : conn_(c) {
        if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc_, &stmt_))) Fail(SQL_HANDLE_DBC, c.dbc_);
        SQLSetStmtAttr(
            stmt_, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(c.timeouts_.statementSeconds)), 0);
        std::lock_guard lock(c.activeMutex_);
        c.active_ = stmt_;
    }
    ~Statement() {
        {
            std::lock_guard lock(conn_.activeMutex_);
            conn_.active_ = SQL_NULL_HSTMT;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQL_NO_DATA (an UPDATE that matched nothing) is success.
    SQLRETURN Run(const std::string& sql) {
        const SQLRETURN rc = SQLExecDirect(stmt_, Chars(sql), SQL_NTS);
        if (!Ok(rc) && rc != SQL_NO_DATA) Fail(SQL_HANDLE_STMT, stmt_);
        return rc;
    }
    SQLHSTMT get() const { return stmt_; }

  private:
    OdbcConnection& conn_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

OdbcConnection::OdbcConnection(OdbcTimeouts timeouts) : timeouts_(timeouts) {}

OdbcConnection::~OdbcConnection() {
    Close();
}

void OdbcConnection::Open(const std::string& dsn, const std::string& user,
                          const std::string& password) {
    Close();
    if (env_ == SQL_NULL_HENV) {
        if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
            env_ = SQL_NULL_HENV;
            throw DbError(W1250("Nelze inicializovat správce ovladačů ODBC."));
        }
        if (!Ok(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            std::string msg = OdbcDiagnostic(SQL_HANDLE_ENV, env_);
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
            env_ = SQL_NULL_HENV;
            throw DbError(msg);
        }
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc))) Fail(SQL_HANDLE_ENV, env_);
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeouts_.loginSeconds)),
                      0);
    // SQLConnect takes at most SQL_NTS-terminated strings; a name with an
    // embedded NUL would silently be cut, so refuse it instead.
    for (const std::string* s : {&dsn, &user, &password}) {
        if (s->find('\0') != std::string::npos) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw DbError(W1250("Přihlašovací údaje obsahují nepovolený znak NUL."));
        }
    }
    const SQLRETURN rc =
        SQLConnect(dbc, Chars(dsn), SQL_NTS, Chars(user), SQL_NTS, Chars(password), SQL_NTS);
    if (!Ok(rc)) {
        std::string msg = OdbcDiagnostic(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        throw DbError(msg);
    }
    dbc_ = dbc;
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
    if (!Ok(SQLGetInfo(dbc_, type, value, sizeof value, &length))) return {};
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
    if (dbc_ != SQL_NULL_HDBC) {
        if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
    }
    inTransaction_ = false;
    if (env_ != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = SQL_NULL_HENV;
    }
}

void OdbcConnection::RequireOpen() const {
    if (!IsOpen()) throw DbError(W1250("Databáze není připojena."));
}

void OdbcConnection::Execute(const std::string& sql) {
    RequireOpen();
    try {
        Statement(*this).Run(sql);
    } catch (const DbError& original) {
        // MariaDB's and MySQL's drivers refuse SET NAMES; the server documents
        // it as these three settings, which they accept.
        const auto charset = SetNamesTarget(sql);
        if (!charset) throw;
        try {
            Statement(*this).Run(
                Format("SET character_set_client=%s, character_set_connection=%s, "
                       "character_set_results=%s",
                       {*charset, *charset, *charset}));
        } catch (const DbError&) {
            throw original;
        }
    }
}

ResultSet OdbcConnection::Select(const std::string& sql) {
    RequireOpen();
    Statement st(*this);
    st.Run(sql);
    ResultSet result;
    SQLSMALLINT columns = 0;
    if (!Ok(SQLNumResultCols(st.get(), &columns))) Fail(SQL_HANDLE_STMT, st.get());
    std::vector<FieldType> types;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLen = 0, dataType = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        if (typesFromResult_) {
            SQLLEN verboseType = 0;
            if (!Ok(SQLColAttribute(st.get(), c, SQL_DESC_NAME, name, sizeof name, &nameLen,
                                    nullptr)) ||
                !Ok(SQLColAttribute(st.get(), c, SQL_DESC_TYPE, nullptr, 0, nullptr, &verboseType)))
                Fail(SQL_HANDLE_STMT, st.get());
            dataType = static_cast<SQLSMALLINT>(verboseType);
        } else if (!Ok(SQLDescribeCol(st.get(), c, name, sizeof name, &nameLen, &dataType, &size,
                                      &decimals, &nullable))) {
            Fail(SQL_HANDLE_STMT, st.get());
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
        if (!Ok(rc)) Fail(SQL_HANDLE_STMT, st.get());
        std::vector<Field> row;
        row.reserve(types.size());
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLLEN ind = 0;
            switch (types[c - 1]) {
                case FieldType::Integer: {
                    SQLBIGINT v = 0;
                    if (!Ok(SQLGetData(st.get(), c, SQL_C_SBIGINT, &v, 0, &ind)))
                        Fail(SQL_HANDLE_STMT, st.get());
                    row.push_back(ind == SQL_NULL_DATA ? Field::Null() : Field::Integer(v));
                    break;
                }
                case FieldType::Float: {
                    double v = 0;
                    if (!Ok(SQLGetData(st.get(), c, SQL_C_DOUBLE, &v, 0, &ind)))
                        Fail(SQL_HANDLE_STMT, st.get());
                    row.push_back(ind == SQL_NULL_DATA ? Field::Null() : Field::Float(v));
                    break;
                }
                case FieldType::DateTime: {
                    SQL_TIMESTAMP_STRUCT ts{};
                    if (!Ok(SQLGetData(st.get(), c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind)))
                        Fail(SQL_HANDLE_STMT, st.get());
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
                        if (!Ok(r)) Fail(SQL_HANDLE_STMT, st.get());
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
    if (!Ok(SQLSetConnectAttr(
            dbc_, SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0)))
        Fail(SQL_HANDLE_DBC, dbc_);
    inTransaction_ = true;
}

void OdbcConnection::EndTrans(SQLSMALLINT completion) {
    RequireOpen();
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
    std::string msg;
    if (!Ok(rc)) msg = OdbcDiagnostic(SQL_HANDLE_DBC, dbc_);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
    inTransaction_ = false;
    if (!Ok(rc)) throw DbError(msg);
}

void OdbcConnection::CommitTrans() {
    EndTrans(SQL_COMMIT);
}
void OdbcConnection::RollbackTrans() {
    EndTrans(SQL_ROLLBACK);
}

void OdbcConnection::Cancel() {
    std::lock_guard lock(activeMutex_);
    if (active_ != SQL_NULL_HSTMT) SQLCancel(active_);
}

}  // namespace velmar

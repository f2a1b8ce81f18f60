// Database access: one connection that every statement goes through, and
// short-lived queries whose results are read in full when they are opened.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/secret.h"

namespace velmar {

// A failure of the database or of this layer; the message is the driver's
// text, unchanged. The SQLSTATE and the native code are the driver's; our own
// failures have an empty state and native code 0 unless they say otherwise.
class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, std::string sqlState = {},
                     std::int32_t nativeCode = 0)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeCode_(nativeCode) {}

    const std::string& SqlState() const { return sqlState_; }
    std::int32_t NativeCode() const { return nativeCode_; }

  private:
    std::string sqlState_;
    std::int32_t nativeCode_;
};

// SQLSTATEs of our own failures, for those who tell failures apart: the
// server did not answer the login (connect and connection setup) or a
// statement in time, and a later call on a connection given up for that.
inline constexpr const char* kStateLoginTimeout = "HYT01";
inline constexpr const char* kStateStatementTimeout = "HYT00";
inline constexpr const char* kStateConnectionLost = "08S01";

// The abort signal: a stop the user asked for; its message is never shown.
class EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "EAbort"; }
};

enum class FieldType { Null, Integer, Float, Text, DateTime };

// One value of a result row, keeping the type the database gave it.
class Field {
  public:
    static Field Null() { return Field(FieldType::Null); }
    static Field Integer(std::int64_t v);
    static Field Float(double v);
    static Field Text(std::string v);
    static Field DateTime(double v);  // days since 1899-12-30

    FieldType Type() const { return type_; }
    bool IsNull() const { return type_ == FieldType::Null; }

    // Conversions in the manner of a data-aware field: NULL gives "" and 0.
    std::string AsString() const;
    std::int32_t AsInteger() const;  // a fractional number is rounded
    double AsFloat() const;
    double AsDateTime() const;
    // The value turned into text the way a variant would be: NULL is an error.
    std::string AsVariantText() const;

  private:
    explicit Field(FieldType t) : type_(t) {}
    FieldType type_;
    std::int64_t int_ = 0;
    double float_ = 0;
    std::string text_;
};

// Whether the session travels encrypted, as the server sees it.
enum class SessionEncryption : std::uint8_t {
    Unknown,  // the server did not say
    Plain,
    Tls,
};

// The session's security: what the server says of it and what the data
// source's settings have the driver check.
struct SessionSecurity {
    SessionEncryption encryption = SessionEncryption::Unknown;
    std::string protocol;  // "TLSv1.3"; empty where the server does not say
    std::string cipher;    // "TLS_AES_256_GCM_SHA384"
    // The data source has the driver check the server's certificate against
    // a CA (MariaDB SSLVERIFY, PostgreSQL sslmode verify-ca/verify-full).
    bool verified = false;
};

// What a connection knows about itself, read once at the login: what anyone
// diagnosing a result asks first. Texts as the driver gives them; empty where
// it did not say.
struct ConnectionFacts {
    std::string driverName;            // SQL_DRIVER_NAME: "libmaodbc.so"
    std::string driverVersion;         // SQL_DRIVER_VER: "03.01.0015"
    std::string driverManagerVersion;  // SQL_DM_VER
    std::string dbmsName;              // SQL_DBMS_NAME: "MariaDB", "PostgreSQL"
    std::string dbmsVersion;           // SQL_DBMS_VER, the driver's form: "15.00.0018"
    std::string databaseName;          // SQL_DATABASE_NAME
    // What the server says at the end of the login: the character set the
    // session uses ("cp1250", "WIN1250", "UTF8"), the server's version as it
    // names itself ("10.11.19-MariaDB-0+deb12u1", "15.18 (Debian ...)") and
    // the session's encryption.
    std::string charset;
    std::string serverVersion;
    SessionSecurity security;
    // The host the data source's settings name, as written there; empty
    // where they name none (the driver's default, a local socket).
    std::string host;
};

struct ResultSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Field>> rows;
};

class Connection {
  public:
    virtual ~Connection() = default;

    // Opens the data source; the three facts travel as separate arguments,
    // so no character of them is ever parsed as a connection attribute. The
    // password is handed over: the connection wipes its copy once the login
    // is through with it.
    virtual void Open(const std::string& dsn, const std::string& user, Secret password) = 0;
    // Does nothing when already closed; rolls back an open transaction.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // What the last login learnt of the connection; kept when the connection
    // is lost, empty once it is closed.
    virtual const ConnectionFacts& Facts() const = 0;
    // Asks the server, in one statement, which character set the session
    // uses, the server's own version and the session's encryption, for
    // Facts(): the login's last call. What a server does not say stays empty.
    virtual void ReadSessionFacts() {}

    // A statement that yields no rows.
    virtual void Execute(const std::string& sql) = 0;
    // A statement that yields no rows, with one "?" for each of `parameters`:
    // texts that go to the driver bound, never as a part of the statement.
    // How many rows it changed: 0 when none matched, -1 when the driver does
    // not say.
    virtual std::int64_t ExecuteBound(const std::string& sql,
                                      const std::vector<std::string>& parameters) = 0;
    // A row-returning statement, read in full.
    virtual ResultSet Select(const std::string& sql) = 0;

    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void RollbackTrans() = 0;
    virtual bool InTransaction() const = 0;

    // Asks a call under way on another thread to give up, and every later
    // one for good (its owner is going away); safe to call from any thread at
    // any time. A call that gives up this way throws EAbort.
    virtual void Cancel() {}

    // The calls from Open to LoginDone are the login: they share its
    // deadline. LoginDone ends it.
    virtual void LoginDone() {}

    // While set, a call that has waited about a second gives up once
    // `stopWanted` says so and throws EAbort; a call that answers first is
    // not disturbed. `stopWanted` may be asked on another thread. Empty: none.
    virtual void SetStopCheck(std::function<bool()> /*stopWanted*/) {}
};

// A query bound to a connection: set its statement, open, walk the rows.
class Query {
  public:
    explicit Query(Connection* connection) : connection_(connection) {}

    void SetSql(std::string statement);
    // The statement as the query gives it back: followed by CR LF.
    std::string SqlText() const { return sql_ + "\r\n"; }

    void Open();
    void Close();
    bool Active() const { return active_; }
    bool Eof() const { return row_ >= result_.rows.size(); }
    void Next();
    int RecordCount() const { return static_cast<int>(result_.rows.size()); }

    int FieldCount() const { return static_cast<int>(result_.columns.size()); }
    const std::string& FieldName(int index) const;
    const Field& Fields(int index) const;
    const Field& FieldByName(std::string_view name) const;

  private:
    void RequireRow() const;

    Connection* connection_;
    std::string sql_;
    ResultSet result_;
    size_t row_ = 0;
    bool active_ = false;
};

}  // namespace velmar

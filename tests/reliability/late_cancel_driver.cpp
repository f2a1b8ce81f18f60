// An ODBC driver of our own in front of a real one (VELMAR_REAL_DRIVER), to
// make a cancel come late on purpose and to see every driver call made beside
// a cancel.
//
// VELMAR_SHIM_HOLD=TEXT: the first statement that contains TEXT is sent to
// the real driver, and its answer is held back until a cancel for it comes.
// That cancel then waits until the statement has returned to its caller and
// VELMAR_SHIM_CANCEL_DELAY_MS more (300 by default) before it reaches the
// real driver: a cancel that comes just after its statement answered.
// VELMAR_SHIM_LOG=FILE gets a line for each held statement and cancel, and a
// line starting "VIOLATION" for any call on a connection that starts while a
// cancel of it is inside the real driver, or that is under way beside one,
// and for a process that runs its exit-time destructors while a call is
// inside the driver.
//
// Slow calls, each after (or before) the real one: VELMAR_SHIM_CONNECT_DELAY_MS
// returns a connect late, and logs "connect returned <ms>" (the monotonic
// clock) as it returns; VELMAR_SHIM_DISCONNECT_DELAY_MS holds a disconnect.
// VELMAR_SHIM_FAIL=TEXT sends a statement that contains TEXT to the real
// server as a query of a table that does not exist, for the server's own
// failure; VELMAR_SHIM_ROLLBACK_DELAY_MS then holds the rollback after it.
// VELMAR_SHIM_GATE=TEXT with VELMAR_SHIM_GATE_FILE=FILE keeps a statement that
// contains TEXT from the server until FILE exists (a minute at most), and
// logs "gated" as it begins to wait.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void* RealDriver() {
    static void* handle = dlopen(VELMAR_REAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "late cancel driver: %s\n", dlerror());
        std::abort();
    }
    return handle;
}

template <class Fn>
Fn Real(const char* name) {
    void* symbol = dlsym(RealDriver(), name);
    if (!symbol) {
        std::fprintf(stderr, "late cancel driver: no %s in %s\n", name, VELMAR_REAL_DRIVER);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

int Milliseconds(const char* variable) {
    const char* text = std::getenv(variable);
    return text ? std::atoi(text) : 0;
}

void Sleep(const char* variable) {
    if (const int ms = Milliseconds(variable); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct State {
    std::mutex mutex;
    bool failed = false;  // a statement was made to fail
    std::condition_variable changed;
    std::map<SQLHANDLE, SQLHANDLE> connectionOf;  // statement -> connection
    std::map<SQLHANDLE, int> inFlight;            // connection or statement -> calls under way
    std::map<SQLHANDLE, long> started;            // connection -> calls started
    std::map<SQLHANDLE, int> cancelling;          // connection -> cancels inside the driver
    std::set<std::string> heldOnce;               // hold texts already used
    SQLHANDLE held = nullptr;                     // the statement held back
    bool holding = false;
    bool cancelCame = false;
};

State& S() {
    static State* state = new State;
    return *state;
}

void Log(const std::string& line) {
    const char* path = std::getenv("VELMAR_SHIM_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

SQLHANDLE ConnectionOf(SQLHANDLE statement) {
    const auto it = S().connectionOf.find(statement);
    return it == S().connectionOf.end() ? nullptr : it->second;
}

// One call on a connection (and maybe one of its statements), counted while
// it is under way.
class Tracked {
  public:
    Tracked(const char* what, SQLHANDLE connection, SQLHANDLE statement = nullptr)
        : connection_(connection), statement_(statement) {
        std::lock_guard lock(S().mutex);
        if (connection_ && S().cancelling[connection_] > 0)
            Log(std::string("VIOLATION: ") + what + " started beside a cancel");
        if (connection_) {
            ++S().started[connection_];
            ++S().inFlight[connection_];
        }
        if (statement_) ++S().inFlight[statement_];
    }
    ~Tracked() {
        std::lock_guard lock(S().mutex);
        if (connection_) --S().inFlight[connection_];
        if (statement_) --S().inFlight[statement_];
    }

  private:
    SQLHANDLE connection_;
    SQLHANDLE statement_;
};

Tracked OnStatement(const char* what, SQLHANDLE statement) {
    SQLHANDLE connection;
    {
        std::lock_guard lock(S().mutex);
        connection = ConnectionOf(statement);
    }
    return Tracked(what, connection, statement);
}

bool ShouldHold(const SQLCHAR* text, SQLINTEGER length) {
    const char* hold = std::getenv("VELMAR_SHIM_HOLD");
    if (!hold || !*hold) return false;
    const std::string statement = length == SQL_NTS
                                      ? std::string(reinterpret_cast<const char*>(text))
                                      : std::string(reinterpret_cast<const char*>(text), length);
    if (statement.find(hold) == std::string::npos) return false;
    std::lock_guard lock(S().mutex);
    return S().heldOnce.insert(hold).second;
}

}  // namespace

#define REAL(name) static const auto real = Real<decltype(&name)>(#name)

// At exit, after the program's own exit-time destructors: a thread still
// inside the driver now would meet the driver's and the driver manager's.
__attribute__((destructor)) void ExitWhileInside() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    int inside = 0;
    for (const auto& [handle, count] : s.inFlight) inside += count;
    for (const auto& [connection, count] : s.cancelling) inside += count;
    if (inside > 0) Log("VIOLATION: exit-time destructors ran while a call was inside the driver");
}

void ConnectReturned() {
    Sleep("VELMAR_SHIM_CONNECT_DELAY_MS");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
    Log("connect returned " + std::to_string(ms));
}

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    REAL(SQLAllocHandle);
    const SQLRETURN rc = real(type, input, output);
    if (type == SQL_HANDLE_STMT && SQL_SUCCEEDED(rc)) {
        std::lock_guard lock(S().mutex);
        S().connectionOf[*output] = input;
    }
    return rc;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    REAL(SQLFreeHandle);
    if (type == SQL_HANDLE_STMT) {
        { const Tracked t = OnStatement("SQLFreeHandle(statement)", handle); }
        const SQLRETURN rc = real(type, handle);
        std::lock_guard lock(S().mutex);
        S().connectionOf.erase(handle);
        return rc;
    }
    if (type == SQL_HANDLE_DBC) {
        const Tracked t("SQLFreeHandle(connection)", handle);
    }
    return real(type, handle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER length) {
    REAL(SQLSetEnvAttr);
    return real(env, attribute, value, length);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER size, SQLINTEGER* length) {
    REAL(SQLGetEnvAttr);
    return real(env, attribute, value, size, length);
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER length) {
    REAL(SQLSetConnectAttr);
    const Tracked t("SQLSetConnectAttr", dbc);
    return real(dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER size, SQLINTEGER* length) {
    REAL(SQLGetConnectAttr);
    const Tracked t("SQLGetConnectAttr", dbc);
    return real(dbc, attribute, value, size, length);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password,
                             SQLSMALLINT passwordLength) {
    REAL(SQLConnect);
    const Tracked t("SQLConnect", dbc);
    const SQLRETURN rc = real(dbc, dsn, dsnLength, user, userLength, password, passwordLength);
    ConnectReturned();
    return rc;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength,
                                   SQLUSMALLINT completion) {
    REAL(SQLDriverConnect);
    const Tracked t("SQLDriverConnect", dbc);
    const SQLRETURN rc = real(dbc, window, in, inLength, out, outSize, outLength, completion);
    ConnectReturned();
    return rc;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    REAL(SQLDisconnect);
    const Tracked t("SQLDisconnect", dbc);
    Sleep("VELMAR_SHIM_DISCONNECT_DELAY_MS");
    Log("disconnect");
    return real(dbc);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                             SQLSMALLINT* length) {
    REAL(SQLGetInfo);
    const Tracked t("SQLGetInfo", dbc);
    return real(dbc, type, value, size, length);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER length) {
    REAL(SQLSetStmtAttr);
    const Tracked t = OnStatement("SQLSetStmtAttr", stmt);
    return real(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER size, SQLINTEGER* length) {
    REAL(SQLGetStmtAttr);
    const Tracked t = OnStatement("SQLGetStmtAttr", stmt);
    return real(stmt, attribute, value, size, length);
}

// Waits for the gate's file when the statement is the gate's.
static void PassGate(const SQLCHAR* text, SQLINTEGER length) {
    const char* gate = std::getenv("VELMAR_SHIM_GATE");
    const char* file = std::getenv("VELMAR_SHIM_GATE_FILE");
    if (!gate || !*gate || !file) return;
    const std::string statement = length == SQL_NTS
                                      ? std::string(reinterpret_cast<const char*>(text))
                                      : std::string(reinterpret_cast<const char*>(text), length);
    if (statement.find(gate) == std::string::npos) return;
    Log("gated");
    const auto until = Clock::now() + std::chrono::minutes(1);
    while (access(file, F_OK) != 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    REAL(SQLExecDirect);
    const Tracked t = OnStatement("SQLExecDirect", stmt);
    PassGate(text, length);
    if (const char* fail = std::getenv("VELMAR_SHIM_FAIL"); fail && *fail) {
        const std::string statement =
            length == SQL_NTS ? std::string(reinterpret_cast<const char*>(text))
                              : std::string(reinterpret_cast<const char*>(text), length);
        if (statement.find(fail) != std::string::npos) {
            {
                std::lock_guard lock(S().mutex);
                S().failed = true;
            }
            static char missing[] = "SELECT * FROM velmar4_no_such_table";
            return real(stmt, reinterpret_cast<SQLCHAR*>(missing), SQL_NTS);
        }
    }
    const SQLRETURN rc = real(stmt, text, length);
    if (!ShouldHold(text, length)) return rc;
    State& s = S();
    std::unique_lock lock(s.mutex);
    Log("held");
    s.held = stmt;
    s.holding = true;
    s.cancelCame = false;
    s.changed.wait_for(lock, std::chrono::seconds(20), [&s] { return s.cancelCame; });
    s.holding = false;
    s.changed.notify_all();
    return rc;
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    REAL(SQLPrepare);
    const Tracked t = OnStatement("SQLPrepare", stmt);
    return real(stmt, text, length);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
    REAL(SQLExecute);
    const Tracked t = OnStatement("SQLExecute", stmt);
    return real(stmt);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT direction,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                                   SQLSMALLINT digits, SQLPOINTER value, SQLLEN capacity,
                                   SQLLEN* length) {
    REAL(SQLBindParameter);
    const Tracked t = OnStatement("SQLBindParameter", stmt);
    return real(stmt, number, direction, cType, sqlType, size, digits, value, capacity, length);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    REAL(SQLNumResultCols);
    const Tracked t = OnStatement("SQLNumResultCols", stmt);
    return real(stmt, count);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT size, SQLSMALLINT* length, SQLSMALLINT* type,
                                 SQLULEN* columnSize, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    REAL(SQLDescribeCol);
    const Tracked t = OnStatement("SQLDescribeCol", stmt);
    return real(stmt, column, name, size, length, type, columnSize, digits, nullable);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT size, SQLSMALLINT* length,
                                  SQLLEN* number) {
    REAL(SQLColAttribute);
    const Tracked t = OnStatement("SQLColAttribute", stmt);
    return real(stmt, column, field, text, size, length, number);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    REAL(SQLFetch);
    const Tracked t = OnStatement("SQLFetch", stmt);
    return real(stmt);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN size, SQLLEN* length) {
    REAL(SQLGetData);
    const Tracked t = OnStatement("SQLGetData", stmt);
    return real(stmt, column, type, value, size, length);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
    REAL(SQLRowCount);
    const Tracked t = OnStatement("SQLRowCount", stmt);
    return real(stmt, count);
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
    REAL(SQLMoreResults);
    const Tracked t = OnStatement("SQLMoreResults", stmt);
    return real(stmt);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    REAL(SQLFreeStmt);
    const Tracked t = OnStatement("SQLFreeStmt", stmt);
    return real(stmt, option);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    REAL(SQLCloseCursor);
    const Tracked t = OnStatement("SQLCloseCursor", stmt);
    return real(stmt);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    REAL(SQLEndTran);
    const Tracked t("SQLEndTran", type == SQL_HANDLE_DBC ? handle : nullptr);
    bool afterFailure = false;
    {
        std::lock_guard lock(S().mutex);
        afterFailure = S().failed;
    }
    if (completion == SQL_ROLLBACK && afterFailure) {
        Log("rollback after the failure");
        Sleep("VELMAR_SHIM_ROLLBACK_DELAY_MS");
    }
    return real(type, handle, completion);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT size,
                                SQLSMALLINT* length) {
    REAL(SQLGetDiagRec);
    return real(type, handle, record, state, native, text, size, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT size,
                                  SQLSMALLINT* length) {
    REAL(SQLGetDiagField);
    return real(type, handle, record, field, value, size, length);
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
    REAL(SQLCancel);
    State& s = S();
    std::unique_lock lock(s.mutex);
    const bool late = s.holding && s.held == stmt;
    if (late) {
        s.cancelCame = true;
        s.changed.notify_all();
        s.changed.wait_for(lock, std::chrono::seconds(20), [&s] { return !s.holding; });
    }
    Log(late ? "late cancel" : "cancel");
    const SQLHANDLE connection = ConnectionOf(stmt);
    // The statement's own call may be under way (that is what a cancel is
    // for); nothing else of its connection may, for as long as the cancel is
    // inside the driver.
    if (connection && s.inFlight[connection] - s.inFlight[stmt] > 0)
        Log("VIOLATION: a call under way beside a cancel");
    ++s.cancelling[connection];
    lock.unlock();
    if (late) {
        const char* delay = std::getenv("VELMAR_SHIM_CANCEL_DELAY_MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay ? std::atoi(delay) : 300));
    }
    const SQLRETURN rc = real(stmt);
    lock.lock();
    --s.cancelling[connection];
    return rc;
}

}  // extern "C"

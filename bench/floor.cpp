// The floor of a whole automatic run: the recorded calls replayed straight
// through ODBC on one statement handle, without a thread, a log or a result
// model; rows are read as text and dropped.
//
//   bench_floor DSN USER TRACE_FILE      (password from VELMAR_DB_PASSWORD)
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "trace_format.h"

namespace {

// Reads the trace line by line and turns each line into one ODBC action: a statement, the start of
// a transaction or its end. The three handles are shared by all functions here and must be set up
// in the order environment, connection, statement. Each outcome is compared with the one recorded,
// and the first difference ends the replay, since later calls may depend on the state the earlier
// ones left.
SQLHENV env = SQL_NULL_HENV;
SQLHDBC dbc = SQL_NULL_HDBC;
SQLHSTMT stmt = SQL_NULL_HSTMT;

// SQL_NO_DATA counts as success: an ODBC 3 driver returns it for an UPDATE or DELETE that touches
// no row.
bool Ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
}

// Call this right after the failure, as the next ODBC call on the handle replaces its diagnostics.
[[noreturn]] void Die(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &len);
    std::fprintf(stderr, "%s: [%s] %s\n", what, state, message);
    std::exit(1);
}

SQLCHAR* Chars(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// The attribute is an integer that ODBC takes in the pointer argument itself, not through an
// address.
void SetAutocommit(bool on) {
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (!Ok(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0)))
        Die("autocommit", SQL_HANDLE_DBC, dbc);
}

// Returns whether the statement succeeded; rows are fetched in full.
bool Run(const std::string& sql, bool rows) {
    const SQLRETURN rc = SQLExecDirect(stmt, Chars(sql), SQL_NTS);
    if (!Ok(rc)) {
        // Closed on failure too, because the replay may go on with the same handle when the trace
        // expected this failure.
        SQLFreeStmt(stmt, SQL_CLOSE);
        return false;
    }
    if (rows) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        char buf[4096];
        SQLLEN ind = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLRETURN r;
                // A long value arrives in pieces, each but the last with SQL_SUCCESS_WITH_INFO:
                // 10000 characters take three calls, 4095 + 4095 + 1810.
                do {
                    r = SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                } while (r == SQL_SUCCESS_WITH_INFO);
            }
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DSN USER TRACE_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream trace(argv[3], std::ios::binary);
    if (!trace) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 2;
    }
    const char* pw = std::getenv("VELMAR_DB_PASSWORD");
    const std::string dsn = argv[1], user = argv[2], password = pw ? pw : "";

    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!Ok(SQLConnect(dbc, Chars(dsn), SQL_NTS, Chars(user), SQL_NTS, Chars(password), SQL_NTS)))
        Die("connect", SQL_HANDLE_DBC, dbc);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) Die("statement", SQL_HANDLE_DBC, dbc);

    std::string line;
    int calls = 0;
    while (std::getline(trace, line)) {
        if (line.size() < 3) continue;
        const char op = line[0];
        // Any mark other than '+' means that the recorded call failed.
        const bool expectOk = line[1] == '+';
        const std::string sql = velmar::bench::UnescapeTraceText(std::string_view(line).substr(3));
        bool ok = true;
        switch (op) {
            case 'E':
                ok = Run(sql, false);
                break;
            case 'S':
                ok = Run(sql, true);
                break;
            case 'B':
                SetAutocommit(false);
                break;
            case 'C':
            case 'R':
                // The transaction must end before autocommit returns: switching it on first would
                // commit the open work, even for 'R'.
                ok = Ok(SQLEndTran(SQL_HANDLE_DBC, dbc, op == 'C' ? SQL_COMMIT : SQL_ROLLBACK));
                SetAutocommit(true);
                break;
        }
        if (ok != expectOk) {
            // `calls` counts finished calls, hence the + 1; lines under three characters are
            // skipped and not counted.
            std::fprintf(stderr, "call %d (%s) %s unexpectedly\n", calls + 1, sql.c_str(),
                         ok ? "succeeded" : "failed");
            return 1;
        }
        ++calls;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

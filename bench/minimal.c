// The lean client of a whole automatic run: the statements the headless runner
// sends to one kind of server, the login's own included, written as plain ODBC
// calls on one connection and one statement handle, in one thread. Rows are
// read by their column types and dropped; nothing is printed.
//
//   bench_minimal DSN USER mysql|pgsql      (password from VELMAR_DB_PASSWORD)
//
// It keeps what decides the traffic as the runner has it: the login and
// query timeouts (psqlODBC sends the query timeout as a statement), the column
// types read from the result (psqlODBC asks the server about some), the
// statement handle's cursor closed after each statement.
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Logs in, prepares the session, then creates one table, puts it through inserts, reads, a schema
// change and two transactions, and drops it again. main holds the whole sequence; exec sends
// statements whose rows do not matter, query also reads the rows, and the round-trip helpers
// combine both. Statements build on the rows left by earlier ones, so their order matters. An
// unexpected failure ends the program through die. The macro is a string literal so that it joins
// the SQL text around it at compile time.
#define TABLE "velmar4_test"

// Shared by all functions below. As there is one statement handle, each result must be closed
// before the next statement runs.
static SQLHENV env;
static SQLHDBC dbc;
static SQLHSTMT stmt;

// SQL_NO_DATA passes as well, so a DELETE or UPDATE that matches no row is not an error. Fetch
// loops therefore have to test for it separately.
static int ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
}

// Prints the handle's first diagnostic record, so it must run before another call on that handle.
// The zeroed buffers print as empty text if there is no record.
static void die(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &len);
    fprintf(stderr, "%s: [%s] %s\n", what, state, message);
    exit(1);
}

// Any rows the statement returns are discarded unread when the cursor is closed.
static void exec(const char* sql) {
    if (!ok(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS))) die(sql, SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
}

// `format` must hold exactly one %s, which `value` fills as raw SQL text without quoting.
static void execf(const char* format, const char* value) {
    char sql[512];
    snprintf(sql, sizeof sql, format, value);
    exec(sql);
}

// Reads every row; returns whether some row's first column is `find`.
static int query(const char* sql, const char* find) {
    SQLSMALLINT columns = 0;
    SQLLEN types[16];
    int found = 0;
    if (!ok(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS))) die(sql, SQL_HANDLE_STMT, stmt);
    SQLNumResultCols(stmt, &columns);
    // The `types` array has room for 16 columns; further ones are left unread.
    if (columns > 16) columns = 16;
    for (SQLUSMALLINT c = 1; c <= columns; ++c)
        SQLColAttribute(stmt, c, SQL_DESC_TYPE, NULL, 0, NULL, &types[c - 1]);
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        // This test must come before ok(), which accepts SQL_NO_DATA and would let the loop run on
        // past the last row.
        if (rc == SQL_NO_DATA) break;
        if (!ok(rc)) die(sql, SQL_HANDLE_STMT, stmt);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            // The indicator is needed even though numbers are dropped: without one, fetching a
            // NULL is an ODBC error.
            SQLLEN ind = 0;
            switch (types[c - 1]) {
                case SQL_BIT:
                case SQL_TINYINT:
                case SQL_SMALLINT:
                case SQL_INTEGER:
                case SQL_BIGINT: {
                    SQLBIGINT v;
                    SQLGetData(stmt, c, SQL_C_SBIGINT, &v, 0, &ind);
                    break;
                }
                case SQL_REAL:
                case SQL_FLOAT:
                case SQL_DOUBLE:
                case SQL_NUMERIC:
                case SQL_DECIMAL: {
                    double v;
                    SQLGetData(stmt, c, SQL_C_DOUBLE, &v, 0, &ind);
                    break;
                }
                // SQL_DESC_TYPE reports the general type for dates and times, so a timestamp
                // column arrives here as SQL_DATETIME and not as SQL_TYPE_TIMESTAMP.
                case SQL_DATETIME: {
                    SQL_TIMESTAMP_STRUCT v;
                    SQLGetData(stmt, c, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
                    break;
                }
                default: {
                    char text[1024];
                    SQLRETURN r;
                    // Each pass brings up to 1023 characters plus the terminator;
                    // SQL_SUCCESS_WITH_INFO means that more of the value follows.
                    do {
                        r = SQLGetData(stmt, c, SQL_C_CHAR, text, sizeof text, &ind);
                    } while (r == SQL_SUCCESS_WITH_INFO);
                    // A NULL leaves `text` unwritten, so the indicator is checked before the
                    // comparison. A match does not stop the loop: the remaining rows are still
                    // read.
                    if (c == 1 && find && r == SQL_SUCCESS && ind != SQL_NULL_DATA &&
                        strcmp(text, find) == 0)
                        found = 1;
                }
            }
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return found;
}

// `on` is the attribute's value itself, passed in the pointer argument.
static void autocommit(SQLULEN on) {
    if (!ok(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)on, 0)))
        die("autocommit", SQL_HANDLE_DBC, dbc);
}

static void end_transaction(SQLSMALLINT completion) {
    // Ends the transaction first, as turning autocommit on would commit whatever is still open and
    // defeat a rollback.
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, dbc, completion))) die("end", SQL_HANDLE_DBC, dbc);
    autocommit(SQL_AUTOCOMMIT_ON);
}

// An INSERT of `value` into `column`, read back, deleted by `where`.
static void round_trip(const char* column, const char* value, const char* where) {
    // The SELECT has no condition and reads the whole table, which holds just the new row as long
    // as each step deletes what it inserted. `where` brings its own leading space; an empty one
    // deletes all rows.
    char sql[512];
    snprintf(sql, sizeof sql, "INSERT INTO " TABLE " (%s) VALUES (%s)", column, value);
    exec(sql);
    snprintf(sql, sizeof sql, "SELECT %s FROM " TABLE, column);
    query(sql, NULL);
    snprintf(sql, sizeof sql, "DELETE FROM " TABLE "%s", where);
    exec(sql);
}

// `literal` is complete SQL with its quotes and escapes. The same text goes into the INSERT and
// the WHERE, so the server decodes both alike and the DELETE finds the row.
static void text_round_trip(const char* literal) {
    char where[256];
    snprintf(where, sizeof where, " WHERE retezec=%s", literal);
    round_trip("retezec", literal, where);
}

static void integer_round_trip(const char* value) {
    char where[64];
    snprintf(where, sizeof where, " WHERE ccislo=%s", value);
    round_trip("ccislo", value, where);
}

static void set_charset(const char* name) {
    char sql[160];
    snprintf(sql, sizeof sql,
             "SET character_set_client=%s, character_set_connection=%s, "
             "character_set_results=%s",
             name, name, name);
    exec(sql);
}

int main(int argc, char* argv[]) {
    if (argc != 4 || (strcmp(argv[3], "mysql") != 0 && strcmp(argv[3], "pgsql") != 0)) {
        fprintf(stderr, "usage: %s DSN USER mysql|pgsql\n", argv[0]);
        return 2;
    }
    const int mysql = strcmp(argv[3], "mysql") == 0;
    const char* password = getenv("VELMAR_DB_PASSWORD");

    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // Takes effect only if set before SQLConnect. The value is in seconds.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)15, 0);
    if (!ok(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                       (SQLCHAR*)(password ? password : ""), SQL_NTS)))
        die("connect", SQL_HANDLE_DBC, dbc);
    // The facts the runner reports; answered without a round trip.
    static const SQLUSMALLINT facts[] = {SQL_DRIVER_NAME, SQL_DRIVER_VER, SQL_DM_VER,
                                         SQL_DBMS_NAME,   SQL_DBMS_VER,   SQL_DATABASE_NAME};
    char fact[256];
    for (size_t i = 0; i < sizeof facts / sizeof facts[0]; ++i)
        SQLGetInfo(dbc, facts[i], fact, sizeof fact, NULL);
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) die("statement", SQL_HANDLE_DBC, dbc);
    // Belongs to the statement handle, so it applies to each statement that follows.
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)30, 0);

    // The login's statements: lock waits bounded, the character set chosen
    // from what the server offers, then read back with the server's version
    // and the session's encryption.
    const char* charset = NULL;
    if (mysql) {
        exec("SET SESSION lock_wait_timeout=30, innodb_lock_wait_timeout=30");
        // The one call whose return value is used: the server's list is searched for cp1250 in its
        // first column, with utf8 as the fallback.
        charset = query("SHOW CHARACTER SET", "cp1250") ? "cp1250" : "utf8";
        set_charset(charset);
        query(
            "SELECT @@character_set_client, VERSION(), (SELECT VARIABLE_VALUE FROM "
            "information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_version'), (SELECT "
            "VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
            "'Ssl_cipher')",
            NULL);
    } else {
        // pg_stat_ssl has a row per server process; the condition picks the one serving this
        // connection.
        query(
            "SELECT current_setting('client_encoding'), current_setting('server_version'), "
            "s.ssl, s.version, s.cipher FROM pg_stat_ssl s WHERE s.pid = pg_backend_pid()",
            NULL);
    }

    // The test, one at a time on the database: the server's session lock.
    if (mysql) set_charset(charset);
    // Both forms return at once instead of waiting. MySQL's lock names span the whole server, so
    // the database name is part of the name, with IFNULL because CONCAT with a NULL yields NULL.
    // PostgreSQL's advisory locks are already separate for each database.
    query(mysql ? "SELECT GET_LOCK(CONCAT('velmar4_test@', IFNULL(DATABASE(), '')), 0)"
                : "SELECT pg_try_advisory_lock(1446265922, 52113737)::int",
          NULL);
    // Sent directly because exec would end the program when the table does not exist.
    SQLExecDirect(stmt, (SQLCHAR*)"DROP TABLE " TABLE, SQL_NTS);  // fails unless left over
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (mysql) {
        query("SHOW VARIABLES LIKE \"have_innodb\"", NULL);
        query("SHOW ENGINES", NULL);
        exec("CREATE TABLE " TABLE
             " (retezec varchar (255) NOT NULL DEFAULT '', ccislo int NOT NULL DEFAULT "
             "0,rcislo float NOT NULL DEFAULT 0,datcas datetime NOT NULL DEFAULT '1900-01-01 "
             "00:00:00') ENGINE = INNODB");
    } else {
        exec("CREATE TABLE " TABLE
             " (retezec varchar (255) NOT NULL DEFAULT '', ccislo int NOT NULL DEFAULT "
             "0,rcislo float NOT NULL DEFAULT 0,datcas timestamp NOT NULL DEFAULT now())");
    }
    text_round_trip("'Velmar 4'");
    // C resolves its own escapes first, so the server receives '\'Velmar 4\'' with one backslash
    // before each inner quote.
    text_round_trip("'\\'Velmar 4\\''");
    text_round_trip("'\"Velmar 4\"'");
    text_round_trip("'\\\\V\\\\e\\\\l\\\\m\\\\a\\\\r\\\\4\\\\n\\\\0'");
    // Czech letters in Windows-1250.
    text_round_trip(
        "'\301\304\310\317\311\314\315\274\322\323\300\330\212\215\332\331\335\216"
        "\341\344\350\357\351\354\355\276\362\363\340\370\232\235\372\371\375\236'");
    integer_round_trip("1234");
    integer_round_trip("-1424831182");
    // Deletes without a condition: 12.3456 has no exact binary form, so comparing the stored value
    // with it for equality need not match.
    round_trip("rcislo", "12.3456", "");
    // {ts '...'} is ODBC's own notation, which the driver rewrites for its server. The date is a
    // leap day.
    exec("INSERT INTO " TABLE " (datcas) VALUES ({ts '2004-02-29 21:34:56'})");
    query("SELECT datcas FROM " TABLE, NULL);
    query(
        "SELECT EXTRACT(year FROM datcas) as yr, EXTRACT(month FROM datcas) as mo, "
        "EXTRACT(day FROM datcas) as dy, EXTRACT(hour FROM datcas) as hr, EXTRACT(minute "
        "FROM datcas) as mi, EXTRACT(second FROM datcas) as se FROM " TABLE,
        NULL);
    exec("DELETE FROM " TABLE);
    // Inserts 1 to 10 in ascending order, so the descending SELECT with LIMIT 3 below yields 10, 9
    // and 8.
    for (int i = 1; i <= 10; ++i) {
        char value[8];
        snprintf(value, sizeof value, "%d", i);
        execf("INSERT INTO " TABLE " (ccislo) VALUES (%s)", value);
    }
    query("SELECT ccislo FROM " TABLE " ORDER BY ccislo DESC LIMIT 3", NULL);
    exec("DELETE FROM " TABLE);
    // A row has to exist before the column is added, so that the default is also applied to old
    // rows.
    exec("INSERT INTO " TABLE " (ccislo) VALUES (0)");
    if (mysql) {
        exec("ALTER TABLE " TABLE " ADD COLUMN novy_sloupec varchar (32) NOT NULL DEFAULT 'abcd'");
    } else {
        // The order matters: the existing row gets NULL in the new column, so it must be filled
        // before SET NOT NULL, which would otherwise be refused.
        exec("ALTER TABLE " TABLE " ADD COLUMN novy_sloupec varchar (32)");
        exec("UPDATE " TABLE " SET novy_sloupec='abcd' WHERE novy_sloupec IS NULL");
        exec("ALTER TABLE " TABLE " ALTER COLUMN novy_sloupec SET DEFAULT 'abcd'");
        exec("ALTER TABLE " TABLE " ALTER COLUMN novy_sloupec SET NOT NULL");
    }
    query("SELECT novy_sloupec FROM " TABLE, NULL);
    exec("DELETE FROM " TABLE);
    exec("INSERT INTO " TABLE " (ccislo) VALUES (1)");
    // The row holds 1. The update to 2 is rolled back, so the next SELECT reads 1; the update to 3
    // is committed, so the one after it reads 3.
    autocommit(SQL_AUTOCOMMIT_OFF);
    exec("UPDATE " TABLE " SET ccislo=2");
    end_transaction(SQL_ROLLBACK);
    query("SELECT ccislo FROM " TABLE, NULL);
    autocommit(SQL_AUTOCOMMIT_OFF);
    exec("UPDATE " TABLE " SET ccislo=3");
    end_transaction(SQL_COMMIT);
    query("SELECT ccislo FROM " TABLE, NULL);
    exec("DELETE FROM " TABLE);
    query(mysql ? "SHOW TABLES"
                : "SELECT tablename as TABLE_NAME FROM pg_catalog.pg_tables WHERE "
                  "schemaname='public'",
          NULL);
    exec("DROP TABLE " TABLE);
    // Comes after DROP TABLE, so the lock covers the table's whole life.
    exec(mysql ? "SELECT RELEASE_LOCK(CONCAT('velmar4_test@', IFNULL(DATABASE(), '')))"
               : "SELECT pg_advisory_unlock(1446265922, 52113737)");

    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

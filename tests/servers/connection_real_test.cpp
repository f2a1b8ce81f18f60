// The ODBC connection, the login and the character set on the real servers.
#include <algorithm>

#include "odbcconfig/datasources.h"
#include "run_support.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

std::string Scalar(Connection& conn, const std::string& sql) {
    Query q(&conn);
    q.SetSql(sql);
    q.Open();
    return q.Fields(0).AsString();
}

// The second column of a statement's first row: SHOW STATUS's value.
std::string SecondColumn(Connection& conn, const std::string& sql) {
    const ResultSet result = conn.Select(sql);
    return result.rows.empty() ? std::string("<no row>") : result.rows[0].at(1).AsString();
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

TEST(OdbcLogin, PasswordsAreNeverParsedAsAttributes) {
    REQUIRE_TEST_SERVERS();
    const std::string special = Env("VELMAR_TEST_SPECIAL_PASSWORD");
    ASSERT_NE(special.find(';'), std::string::npos);
    for (const char* dsn :
         {"VELMAR_TEST_DSN_MARIADB", "VELMAR_TEST_DSN_PG", "VELMAR_TEST_DSN_MSSQL"}) {
        SCOPED_TRACE(dsn);
        OdbcConnection conn;
        // A password with ; } { = %s logs in as it is.
        conn.Open(Env(dsn), Env("VELMAR_TEST_SPECIAL_USER"), special);
        EXPECT_TRUE(conn.IsOpen());
        conn.Close();
        // One that looks like attributes only fails the login.
        const std::string injected =
            Env("VELMAR_TEST_PASSWORD") + ";DRIVER={PostgreSQL ANSI};SERVER=127.0.0.2;UID=postgres";
        try {
            conn.Open(Env(dsn), Env("VELMAR_TEST_USER"), injected);
            ADD_FAILURE() << "logged in with an injected password";
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()).find(injected), std::string::npos) << e.what();
        }
        EXPECT_FALSE(conn.IsOpen());
    }
}

TEST(OdbcLogin, FailuresCarryTheDriversMessage) {
    REQUIRE_TEST_SERVERS();
    const struct {
        std::string dsn, user, password, messagePart;
    } cases[] = {
        {Env("VELMAR_TEST_DSN_MARIADB"), Env("VELMAR_TEST_USER"), "wrong-Pass-42", "Access denied"},
        {Env("VELMAR_TEST_DSN_PG"), Env("VELMAR_TEST_USER"), "wrong-Pass-42",
         "password authentication failed"},
        {Env("VELMAR_TEST_DSN_MSSQL"), Env("VELMAR_TEST_USER"), "wrong-Pass-42",
         "Login failed for user '" + Env("VELMAR_TEST_USER") + "'."},
        // SQL Server's second reason follows the first.
        {Env("VELMAR_TEST_DSN_MSSQL_NODB"), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"),
         "Login failed for user '" + Env("VELMAR_TEST_USER") +
             "'.\n[unixODBC][FreeTDS][SQL Server]Cannot open database \"velmar_missing\" "
             "requested by the login. The login failed."},
        {"no_such_dsn", "u", "p", "not found"},
        {std::string(40, 'd'), "u", "p", "length"},
    };
    for (const auto& c : cases) {
        OdbcConnection conn;
        try {
            conn.Open(c.dsn, c.user, c.password);
            ADD_FAILURE() << "opened " << c.dsn;
        } catch (const DbError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(c.messagePart), std::string::npos) << msg;
            EXPECT_EQ(msg.find("wrong-Pass-42"), std::string::npos);
        }
    }
}

// A statement's failure carries the driver's message whole, its SQLSTATE and
// its native code: a server exception far longer than the 255 bytes of the
// platform's fixed buffers, and MariaDB's Czech message in a cp1250 session,
// which unixODBC gives no diagnostic record for.
TEST(OdbcErrors, StatementFailuresCarryTheWholeMessageAndItsCodes) {
    REQUIRE_TEST_SERVERS();
    const std::string digits = [] {
        std::string s;
        for (int i = 0; i < 110; ++i) s += "0123456789";
        return s;
    }();
    const struct {
        const char* dsn;
        std::vector<std::string> setup;
        std::string statement;
        std::string message;  // found in the error's text
        std::string state;
        std::int32_t native;
    } cases[] = {
        {"VELMAR_TEST_DSN_PG",
         {},
         W1250("DO $$BEGIN RAISE EXCEPTION USING MESSAGE = 'Zpráva serveru ' || "
               "repeat('0123456789', 110) || ' konec.'; END$$"),
         W1250("Zpráva serveru ") + digits + " konec.",
         "P0001",
         1},
        {"VELMAR_TEST_DSN_MARIADB",
         {"SET lc_messages = 'cs_CZ'", "SET NAMES cp1250"},
         "SELEC 1",
         W1250("Vaše syntaxe je nějaká divná blízko 'SELEC 1' na řádku 1"),
         "42000",
         1064},
        {"VELMAR_TEST_DSN_MSSQL",
         {},
         "SELECT retezec FROM no_such_table",
         "[FreeTDS][SQL Server]Invalid object name 'no_such_table'.",
         "42S02",
         208},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        OdbcConnection conn;
        conn.Open(Env(c.dsn), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
        for (const std::string& sql : c.setup) conn.Execute(sql);
        try {
            conn.Execute(c.statement);
            ADD_FAILURE() << "the statement passed";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.SqlState(), c.state);
            EXPECT_EQ(e.NativeCode(), c.native);
        }
    }
}

TEST(OdbcCharset, CzechLettersRoundTripInBothCharsets) {
    REQUIRE_TEST_SERVERS();
    const std::string czech = W1250("ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž");
    const std::string utf8 = Cp1250ToUtf8(czech);
    for (const auto& [charset, sent] :
         {std::pair<std::string, std::string>{"cp1250", czech}, {"utf8", utf8}}) {
        SCOPED_TRACE(charset);
        OdbcConnection conn;
        conn.Open(Env("VELMAR_TEST_DSN_MARIADB"), Env("VELMAR_TEST_USER"),
                  Env("VELMAR_TEST_PASSWORD"));
        // The driver refuses SET NAMES; the connection carries it out all the same.
        conn.Execute("SET NAMES " + charset);
        EXPECT_EQ(Scalar(conn, "SELECT @@character_set_client"),
                  charset == "utf8" ? "utf8mb3" : "cp1250");
        conn.Execute("DROP TABLE IF EXISTS charset_probe");
        conn.Execute("CREATE TABLE charset_probe (v varchar(255)) CHARACTER SET utf8mb4");
        conn.Execute("INSERT INTO charset_probe VALUES ('" + sent + "')");
        EXPECT_EQ(Scalar(conn, "SELECT v FROM charset_probe"), sent);
        // Stored as the 36 letters themselves, whatever travelled.
        EXPECT_EQ(Scalar(conn, "SELECT CHAR_LENGTH(v) FROM charset_probe"), "36");
        EXPECT_EQ(Scalar(conn, "SELECT HEX(v) FROM charset_probe"), Hex(utf8));
        conn.Execute("DROP TABLE charset_probe");
    }
    OdbcConnection conn;
    conn.Open(Env("VELMAR_TEST_DSN_MARIADB"), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
    // The server's reason, not the driver's refusal of SET NAMES.
    try {
        conn.Execute("SET NAMES no_such_charset");
        ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown character set"), std::string::npos)
            << e.what();
    }
}

// FreeTDS converts between the data source's client character set (CP1250)
// and the server's: the letters go in and come back as themselves, one
// character each.
TEST(OdbcCharset, CzechLettersRoundTripThroughFreeTds) {
    REQUIRE_TEST_SERVERS();
    const std::string czech = W1250("ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž");
    OdbcConnection conn;
    conn.Open(Env("VELMAR_TEST_DSN_MSSQL"), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
    conn.Execute("DROP TABLE IF EXISTS charset_probe");
    conn.Execute("CREATE TABLE [dbo].[charset_probe] ([v] [varchar] (255) NOT NULL)");
    conn.Execute("INSERT INTO charset_probe (v) VALUES ('" + czech + "')");
    EXPECT_EQ(conn.ExecuteBound("INSERT INTO charset_probe (v) VALUES (?)", {czech}), 1);
    Query q(&conn);
    q.SetSql("SELECT v, LEN(v) AS n FROM charset_probe");
    q.Open();
    for (int row = 0; row < 2; ++row, q.Next()) {
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.Fields(0).AsString(), czech);
        EXPECT_EQ(q.Fields(1).AsInteger(), 36);
    }
    EXPECT_TRUE(q.Eof());
    q.Close();
    // Compared on the server, in its own character set.
    EXPECT_EQ(Scalar(conn, "SELECT COUNT(*) FROM charset_probe WHERE v = N'" + czech + "'"), "2");
    conn.Execute("DROP TABLE charset_probe");
}

TEST(OdbcCharset, DetectionPrefersCp1250OnMariaDb) {
    REQUIRE_TEST_SERVERS();
    OdbcConnection conn;
    CodePageFlags flags;
    ConnectDatabase(conn, Login("VELMAR_TEST_DSN_MARIADB", MYSQL4), flags, {});
    EXPECT_TRUE(flags.UseCp1250);
    EXPECT_FALSE(flags.UseUtf8);
    EXPECT_EQ(Scalar(conn, "SELECT @@character_set_results"), "cp1250");
}

namespace {

// The numbers of a version text, in order: "10.11.000019" and
// "10.11.19-MariaDB" both give 10, 11, 19.
std::vector<int> VersionNumbers(const std::string& text) {
    std::vector<int> numbers;
    for (size_t i = 0; i < text.size() && text[i] != '-' && text[i] != ' ';) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        numbers.push_back(std::stoi(text.substr(i, end - i)));
        i = end;
    }
    return numbers;
}

bool LooksLikeAnOdbcVersion(const std::string& text, size_t parts) {
    const std::vector<int> numbers = VersionNumbers(text);
    return numbers.size() == parts && text.size() == 2 + 1 + 2 + (parts - 2) * 5;
}

}  // namespace

// What the connection says of itself is what the server says, asked on the
// same session in its own words.
TEST(OdbcLogin, FactsAreTheServersOwn) {
    REQUIRE_TEST_SERVERS();
    const struct {
        const char* dsn;
        ServerKind chosen;
        CharsetChoice charset;
        const char* driver;
        const char* dbms;
        const char* sessionCharset;
        bool mariadb;
        bool tls;  // the data source requires TLS and checks the certificate
    } cases[] = {
        {"VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Cp1250, "libmaodbc.so", "MariaDB",
         "cp1250", true, false},
        // MariaDB's name for utf8.
        {"VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Utf8, "libmaodbc.so", "MariaDB",
         "utf8mb3", true, false},
        // Chosen as another kind: nothing is switched, the driver's own is left.
        {"VELMAR_TEST_DSN_MARIADB", PGSQL8, CharsetChoice::Auto, "libmaodbc.so", "MariaDB",
         "utf8mb4", true, false},
        {"VELMAR_TEST_DSN_MARIADB_TLS", MYSQL4, CharsetChoice::Cp1250, "libmaodbc.so", "MariaDB",
         "cp1250", true, true},
        {"VELMAR_TEST_DSN_PG", PGSQL8, CharsetChoice::Auto, "psqlodbca.so", "PostgreSQL", "WIN1250",
         false, false},
        {"VELMAR_TEST_DSN_PG_NOENC", PGSQL8, CharsetChoice::Auto, "psqlodbca.so", "PostgreSQL",
         "UTF8", false, false},
        {"VELMAR_TEST_DSN_PG_TLS", PGSQL8, CharsetChoice::Auto, "psqlodbca.so", "PostgreSQL",
         "WIN1250", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dsn) + " as " + std::string(ServerKindName(c.chosen)));
        OdbcConnection conn;
        CodePageFlags flags;
        ConnectDatabase(conn, Login(c.dsn, c.chosen, c.charset), flags, {});
        const ConnectionFacts facts = conn.Facts();
        EXPECT_EQ(facts.driverName, c.driver);
        EXPECT_EQ(facts.dbmsName, c.dbms);
        EXPECT_EQ(facts.charset, c.sessionCharset);
        EXPECT_TRUE(LooksLikeAnOdbcVersion(facts.driverVersion, 3)) << facts.driverVersion;
        EXPECT_TRUE(LooksLikeAnOdbcVersion(facts.driverManagerVersion, 4))
            << facts.driverManagerVersion;
        if (c.mariadb) {
            EXPECT_EQ(VersionNumbers(facts.dbmsVersion),
                      VersionNumbers(Scalar(conn, "SELECT VERSION()")));
            EXPECT_EQ(facts.databaseName, Scalar(conn, "SELECT DATABASE()"));
        } else {
            // 150018: 15.0.18, as for every PostgreSQL.
            const int number = std::stoi(Scalar(conn, "SHOW server_version_num"));
            EXPECT_EQ(VersionNumbers(facts.dbmsVersion),
                      (std::vector<int>{number / 10000, number / 100 % 100, number % 100}));
            EXPECT_EQ(facts.databaseName, Scalar(conn, "SELECT current_database()"));
        }
        EXPECT_FALSE(facts.databaseName.empty());
        // The server's own name for its version, and the session's security
        // as the server tells it on its own.
        const SessionSecurity& security = facts.security;
        EXPECT_EQ(facts.host, Env("VELMAR_TEST_HOST"));
        EXPECT_EQ(security.verified, c.tls);
        if (c.mariadb) {
            EXPECT_EQ(facts.serverVersion, Scalar(conn, "SELECT VERSION()"));
            EXPECT_EQ(security.protocol,
                      SecondColumn(conn, "SHOW SESSION STATUS LIKE 'Ssl_version'"));
            EXPECT_EQ(security.cipher, SecondColumn(conn, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
        } else {
            EXPECT_EQ(facts.serverVersion, Scalar(conn, "SHOW server_version"));
            const std::string ssl =
                "SELECT version, cipher FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
            if (c.tls) {
                EXPECT_EQ(security.cipher, SecondColumn(conn, ssl));
            }
        }
        EXPECT_EQ(security.encryption, c.tls ? SessionEncryption::Tls : SessionEncryption::Plain);
        EXPECT_EQ(security.protocol, c.tls ? "TLSv1.3" : "");
        EXPECT_EQ(security.cipher.empty(), !c.tls) << security.cipher;
        conn.Close();
        EXPECT_EQ(conn.Facts().dbmsName, "");
    }
}

// The login's statements, as MariaDB counts them: after the connect (with
// the driver's own statements and the lock waits' SET), SHOW CHARACTER SET,
// the character set's SET and one SELECT for the facts, which cost no
// statement of their own, TLS or not.
TEST(OdbcLogin, TheFactsCostNoStatementOfTheirOwn) {
    REQUIRE_TEST_SERVERS();
    for (const char* dsn : {"VELMAR_TEST_DSN_MARIADB", "VELMAR_TEST_DSN_MARIADB_TLS"}) {
        SCOPED_TRACE(dsn);
        // Questions counts the statements a client sent, this one included.
        const std::string questions = "SHOW SESSION STATUS LIKE 'Questions'";
        OdbcConnection bare;
        bare.Open(Env(dsn), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
        const int connect = std::stoi(SecondColumn(bare, questions));
        bare.Close();
        OdbcConnection conn;
        CodePageFlags flags;
        ConnectDatabase(conn, Login(dsn, MYSQL4, CharsetChoice::Auto), flags, {});
        EXPECT_EQ(std::stoi(SecondColumn(conn, questions)), connect + 3);
    }
}

// MS SQL Server's dialect on our TDS test server, through FreeTDS: the
// version with the edition as SERVERPROPERTY gives them, and a session the
// server says is not encrypted (the test server refuses encryption).
TEST(OdbcLogin, FactsOfMsSqlServerAreTheServersOwn) {
    REQUIRE_TEST_SERVERS();
    OdbcConnection conn;
    CodePageFlags flags;
    ConnectDatabase(conn, Login("VELMAR_TEST_DSN_MSSQL", MSSQL7, CharsetChoice::Auto), flags, {});
    const ConnectionFacts facts = conn.Facts();
    EXPECT_EQ(facts.serverVersion, Scalar(conn, "SELECT SERVERPROPERTY('ProductVersion')") + " " +
                                       Scalar(conn, "SELECT SERVERPROPERTY('Edition')"));
    EXPECT_NE(Scalar(conn, "SELECT @@VERSION").find(facts.serverVersion.substr(0, 6)),
              std::string::npos);
    EXPECT_EQ(facts.charset, "");
    EXPECT_EQ(facts.security.encryption, SessionEncryption::Plain);
    EXPECT_EQ(facts.host, Env("VELMAR_TEST_HOST"));
    EXPECT_FALSE(facts.security.verified);
    conn.Close();
}

// FreeTDS rolls back when autocommit is turned on again: the commit must come
// first.
TEST(OdbcTransactions, RollbackAndCommitWork) {
    REQUIRE_TEST_SERVERS();
    for (const char* dsn :
         {"VELMAR_TEST_DSN_MARIADB", "VELMAR_TEST_DSN_PG", "VELMAR_TEST_DSN_MSSQL"}) {
        SCOPED_TRACE(dsn);
        OdbcConnection conn;
        conn.Open(Env(dsn), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
        try {
            conn.Execute("DROP TABLE tx_probe");
        } catch (const DbError&) {
        }
        conn.Execute("CREATE TABLE tx_probe (n int)");
        conn.Execute("INSERT INTO tx_probe VALUES (1)");
        conn.BeginTrans();
        EXPECT_TRUE(conn.InTransaction());
        conn.Execute("UPDATE tx_probe SET n=2");
        conn.RollbackTrans();
        EXPECT_FALSE(conn.InTransaction());
        EXPECT_EQ(Scalar(conn, "SELECT n FROM tx_probe"), "1");
        conn.BeginTrans();
        conn.Execute("UPDATE tx_probe SET n=3");
        conn.CommitTrans();
        EXPECT_EQ(Scalar(conn, "SELECT n FROM tx_probe"), "3");
        // An UPDATE that matches nothing is success (psqlODBC says SQL_NO_DATA).
        conn.Execute("UPDATE tx_probe SET n=4 WHERE n=99");
        // A DELETE counts what it matched: psqlODBC says SQL_NO_DATA for
        // none, FreeTDS and MariaDB a count of 0.
        EXPECT_EQ(conn.ExecuteBound("DELETE FROM tx_probe WHERE n=?", {"99"}), 0);
        conn.Execute("INSERT INTO tx_probe VALUES (3)");
        EXPECT_EQ(conn.ExecuteBound("DELETE FROM tx_probe WHERE n=?", {"3"}), 2);
        conn.Execute("DROP TABLE tx_probe");
    }
}

TEST(OdbcQuery, TypesNullsAndLongTexts) {
    REQUIRE_TEST_SERVERS();
    for (const char* dsn :
         {"VELMAR_TEST_DSN_MARIADB", "VELMAR_TEST_DSN_PG", "VELMAR_TEST_DSN_MSSQL"}) {
        SCOPED_TRACE(dsn);
        OdbcConnection conn;
        conn.Open(Env(dsn), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
        Query q(&conn);
        q.SetSql("SELECT 56 AS i, 56.5 AS f, NULL AS n, '" + std::string(10000, 'x') + "' AS t");
        q.Open();
        EXPECT_EQ(q.FieldByName("i").Type(), FieldType::Integer);
        EXPECT_EQ(q.FieldByName("f").AsFloat(), 56.5);
        EXPECT_TRUE(q.FieldByName("n").IsNull());
        EXPECT_EQ(q.FieldByName("t").AsString().size(), 10000u);
    }
}

TEST(DataSources, ListsUserAndSystemSources) {
    REQUIRE_TEST_SERVERS();
    std::vector<DataSourceInfo> sources;
    ListDataSources(sources);
    auto find = [&](const std::string& name) {
        return std::find_if(sources.begin(), sources.end(),
                            [&](const auto& s) { return s.name == name; });
    };
    const auto user = find(Env("VELMAR_TEST_DSN_MARIADB"));
    ASSERT_NE(user, sources.end());
    EXPECT_EQ(user->scope, DsnScope::User);
    EXPECT_EQ(user->driver, "MariaDB Unicode");
    const auto system = find(Env("VELMAR_TEST_DSN_MARIADB_SYS"));
    ASSERT_NE(system, sources.end());
    EXPECT_EQ(system->scope, DsnScope::System);
}

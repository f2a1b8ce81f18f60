// The remedy table: a failure whose cause is certain gets the fix to make,
// any other failure none. The messages are the Debian drivers' own.
#include "autotest/remedies.h"

#include <gtest/gtest.h>

#include "runner_harness.h"
#include "support/scratch_server.h"
#include "utils/cp1250.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

FailureSignature Failure(ServerKind chosen, const char* dbms, int step, std::string message) {
    FailureSignature f;
    f.chosenKind = chosen;
    f.dbmsName = dbms;
    f.step = step;
    f.message = std::move(message);
    f.dsn = "velmar_dsn";
    f.user = "velmar";
    f.database = dbms[0] ? "velmar_db" : "";
    return f;
}

const char* const kPgSyntax =
    "ERROR: syntax error at or near \"Velmar\";\nError while executing the query";
const char* const kMyDenied =
    "[ma-3.1.15][10.11.19-MariaDB-0+deb12u1]CREATE command denied to user "
    "'velmar'@'127.0.0.1' for table `velmar_db`.`velmar4_test`";

}  // namespace

TEST(Remedies, CertainSignaturesGetTheirFix) {
    const struct {
        const char* name;
        FailureSignature failure;
        const char* remedy;
    } cases[] = {
        {"PostgreSQL, standard_conforming_strings on", Failure(PGSQL8, "PostgreSQL", 6, kPgSyntax),
         "vypněte pro databázi standard_conforming_strings: ALTER DATABASE velmar_db SET "
         "standard_conforming_strings = off;"},
        {"PostgreSQL, client encoding UTF8",
         Failure(PGSQL8, "PostgreSQL", 9,
                 "ERROR: invalid byte sequence for encoding \"UTF8\": 0xc1 0xc4;\n"
                 "Error while executing the query"),
         "nastavte v datovém zdroji velmar_dsn kódování WIN1250: ConnSettings=SET "
         "client_encoding TO 'WIN1250'"},
        {"MariaDB, NO_BACKSLASH_ESCAPES",
         Failure(MYSQL4, "MariaDB", 6,
                 "[ma-3.1.15][10.11.19-MariaDB-0+deb12u1]You have an error in your SQL syntax; "
                 "check the manual that corresponds to your MariaDB server version for the right "
                 "syntax to use near 'Velmar 4\\'')' at line 1"),
         "vypněte NO_BACKSLASH_ESCAPES v sql_mode serveru (SET GLOBAL sql_mode = "
         "REPLACE(@@GLOBAL.sql_mode, 'NO_BACKSLASH_ESCAPES', ''); a v my.cnf) i v klíči "
         "INITSTMT datového zdroje velmar_dsn."},
        // The runner's own message, in Windows-1250.
        {"MySQL without InnoDB",
         Failure(MYSQL4, "MySQL", 3, W1250("Databáze nepodporuje požadovaný typ databáze.")),
         "zapněte na serveru úložiště InnoDB (v my.cnf odstraňte skip-innodb nebo innodb=OFF) a "
         "server restartujte."},
        {"MariaDB, no right to create", Failure(MYSQL4, "MariaDB", 4, kMyDenied),
         "dejte uživateli všechna práva k databázi: GRANT ALL PRIVILEGES ON `velmar_db`.* TO "
         "'velmar'@'%';"},
        {"PostgreSQL, no right to create",
         Failure(PGSQL8, "PostgreSQL", 4,
                 "ERROR: permission denied for schema public;\nError while executing the query"),
         "dovolte uživateli vytvářet tabulky: v databázi velmar_db spusťte GRANT CREATE ON "
         "SCHEMA public TO velmar;"},
        {"MariaDB, wrong password",
         Failure(MYSQL4, "", kLoginStep,
                 "[unixODBC][ma-3.1.15]Access denied for user 'velmar'@'127.0.0.1' (using "
                 "password: YES)"),
         "zadejte správné uživatelské jméno a heslo; na serveru je nastaví CREATE USER nebo "
         "ALTER USER 'velmar'@'%' IDENTIFIED BY 'heslo';"},
        // The database named comes from the message: there is no connection.
        {"MariaDB, no such database",
         Failure(MYSQL4, "", kLoginStep,
                 "[unixODBC][ma-3.1.15]Access denied for user 'velmar'@'%' to database "
                 "'velmar_missing'"),
         "založte databázi `velmar_missing` a dejte uživateli práva k ní (GRANT ALL PRIVILEGES "
         "ON `velmar_missing`.* TO 'velmar'@'%';), nebo v datovém zdroji velmar_dsn opravte "
         "klíč DATABASE."},
        {"PostgreSQL, no such database",
         Failure(PGSQL8, "", kLoginStep,
                 "[unixODBC]connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  "
                 "database \"Velmar X\" does not exist\n"),
         "založte databázi (CREATE DATABASE \"Velmar X\" OWNER velmar;), nebo v datovém zdroji "
         "velmar_dsn opravte klíč Database."},
        {"MariaDB, closed port",
         Failure(MYSQL4, "", kLoginStep,
                 "[unixODBC][ma-3.1.15]Can't connect to server on '127.0.0.1' (115)"),
         "spusťte databázový server, nebo v datovém zdroji velmar_dsn opravte klíče SERVER a "
         "PORT."},
        // FreeTDS's messages, 18456 before 4060 as the driver orders them.
        {"MS SQL Server, wrong password",
         Failure(MSSQL7, "", kLoginStep,
                 "[unixODBC][FreeTDS][SQL Server]Login failed for user 'velmar'."),
         "zadejte správné uživatelské jméno a heslo přihlášení SQL Serveru; na serveru je "
         "nastaví CREATE LOGIN nebo ALTER LOGIN [velmar] WITH PASSWORD = 'heslo'; server musí "
         "dovolovat ověřování SQL Serveru."},
        {"MS SQL Server, no such database",
         Failure(MSSQL7, "", kLoginStep,
                 "[unixODBC][FreeTDS][SQL Server]Login failed for user 'velmar'.\n"
                 "[unixODBC][FreeTDS][SQL Server]Cannot open database \"Velmar X\" requested by "
                 "the login. The login failed."),
         "založte databázi (CREATE DATABASE [Velmar X];) a uživatele v ní (CREATE USER [velmar] "
         "FOR LOGIN [velmar];), nebo v datovém zdroji velmar_dsn opravte klíč Database."},
        {"MS SQL Server, no right to create",
         Failure(MSSQL7, "Microsoft SQL Server", 4,
                 "[FreeTDS][SQL Server]CREATE TABLE permission denied in database 'velmar_db'."),
         "dovolte uživateli vytvářet tabulky: v databázi [velmar_db] spusťte GRANT CREATE TABLE "
         "TO [velmar]; GRANT ALTER ON SCHEMA::dbo TO [velmar];"},
        {"MS SQL Server, a data source FreeTDS cannot find",
         Failure(MSSQL7, "", kLoginStep,
                 "[unixODBC][FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
                 "unavailable or does not exist\n[unixODBC][FreeTDS][SQL Server]Unknown host "
                 "machine name."),
         "v datovém zdroji velmar_dsn opravte klíč Server; ovladač FreeTDS nenajde datový zdroj, "
         "jehož jméno má písmena s diakritikou: pojmenujte ho bez nich."},
        {"no such data source",
         Failure(MSSQL7, "", kLoginStep,
                 "[unixODBC][Driver Manager]Data source name not found and no default driver "
                 "specified"),
         "datový zdroj velmar_dsn neexistuje: založte ho (~/.odbc.ini, /etc/odbc.ini), nebo "
         "zvolte jiný."},
        // libpq's words when the server offers no TLS; no test server lacks it.
        {"PostgreSQL, TLS required and not offered",
         Failure(PGSQL8, "", kLoginStep,
                 "[unixODBC]connection to server at \"db\" (10.0.0.5), port 5432 failed: server "
                 "does not support SSL, but SSL was required\n"),
         "server nenabízí šifrované spojení (TLS), které datový zdroj velmar_dsn vyžaduje klíčem "
         "SSLmode: zapněte na serveru TLS (ssl = on s certifikátem a klíčem v postgresql.conf)."},
        // A data source of MS SQL Server tested as MySQL, wherever it fails.
        {"MS SQL Server chosen as MySQL",
         Failure(MYSQL4, "Microsoft SQL Server", 1, "Incorrect syntax near 'NAMES'."),
         "zvolte typ serveru MS SQL Server, datový zdroj velmar_dsn vede na Microsoft SQL "
         "Server."},
        {"PostgreSQL chosen as MySQL, at the login",
         Failure(MYSQL4, "PostgreSQL", kLoginStep, "ERROR: syntax error at or near \"SET\""),
         "zvolte typ serveru PostgreSQL, datový zdroj velmar_dsn vede na PostgreSQL."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemedyFor(c.failure), std::optional<std::string>(c.remedy));
    }
}

TEST(Remedies, NamesAreQuotedAsTheServerReadsThem) {
    FailureSignature pg = Failure(PGSQL8, "PostgreSQL", 4, "permission denied for schema public");
    pg.user = "Velmar \"A\"";
    pg.database = "";
    EXPECT_EQ(RemedyFor(pg),
              "dovolte uživateli vytvářet tabulky: v databázi <databáze> spusťte "
              "GRANT CREATE ON SCHEMA public TO \"Velmar \"\"A\"\"\";");
    FailureSignature ms = Failure(MSSQL7, "Microsoft SQL Server", 4,
                                  "CREATE TABLE permission denied in database 'velmar_db'.");
    ms.user = "o]neil";
    EXPECT_EQ(RemedyFor(ms),
              "dovolte uživateli vytvářet tabulky: v databázi [velmar_db] spusťte GRANT CREATE "
              "TABLE TO [o]]neil]; GRANT ALTER ON SCHEMA::dbo TO [o]]neil];");
    FailureSignature my = Failure(MYSQL4, "MariaDB", 15, kMyDenied);
    my.user = "o'neil";
    EXPECT_EQ(RemedyFor(my),
              "dejte uživateli všechna práva k databázi: GRANT ALL PRIVILEGES ON "
              "`velmar_db`.* TO 'o''neil'@'%';");
}

TEST(Remedies, UncertainFailuresGetNone) {
    FailureSignature other = Failure(PGSQL8, "PostgreSQL", 4, "relation \"velmar4_test\" exists");
    const struct {
        const char* name;
        FailureSignature failure;
    } cases[] = {
        {"a message no signature knows", other},
        {"the right message at another step", Failure(PGSQL8, "PostgreSQL", 5, kPgSyntax)},
        {"the right message from another server", Failure(MYSQL4, "MariaDB", 6, kPgSyntax)},
        {"a stopped run", Failure(MYSQL4, "MariaDB", 14, W1250("Test byl přerušen."))},
        // Chosen right, or a server of no known kind: nothing to say about the type.
        {"an unknown server", Failure(MYSQL4, "SQLite", 4, "no such function: now")},
        {"the right type", Failure(MSSQL7, "Microsoft SQL Server", 4, "Invalid object name.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemedyFor(c.failure), std::nullopt);
    }
}

TEST(Remedies, CodesDecideOnceErrorsCarryThem) {
    FailureSignature wrongState = Failure(PGSQL8, "PostgreSQL", 6, kPgSyntax);
    wrongState.sqlState = "42P01";
    EXPECT_EQ(RemedyFor(wrongState), std::nullopt);
    FailureSignature wrongNative = Failure(MYSQL4, "MariaDB", 4, kMyDenied);
    wrongNative.sqlState = "42000";
    wrongNative.nativeCode = 1143;
    EXPECT_EQ(RemedyFor(wrongNative), std::nullopt);
    wrongNative.nativeCode = 1142;
    EXPECT_NE(RemedyFor(wrongNative), std::nullopt);
    // A server past its deadline says so only by its code.
    FailureSignature late = Failure(PGSQL8, "PostgreSQL", 7, "Server neodpověděl do 32 sekund.");
    EXPECT_EQ(RemedyFor(late), std::nullopt);
    const std::string noAnswer =
        "server neodpověděl včas: zkontrolujte, že běží a není přetížený, a síť k němu "
        "(datový zdroj velmar_dsn).";
    late.sqlState = "HYT00";
    EXPECT_EQ(RemedyFor(late), noAnswer);
    FailureSignature lateLogin = Failure(MYSQL4, "", kLoginStep, "Server neodpověděl.");
    lateLogin.sqlState = "HYT01";
    EXPECT_EQ(RemedyFor(lateLogin), noAnswer);
    // Only our deadline ends FreeTDS's login with the TDS version left to it.
    lateLogin.chosenKind = MSSQL7;
    EXPECT_NE(RemedyFor(lateLogin).value_or("").find("uveďte TDS_Version=7.4"), std::string::npos);
    // libpq's own login timeout.
    FailureSignature pgLogin =
        Failure(PGSQL8, "", kLoginStep,
                "[unixODBC]connection to server at \"127.0.0.1\", port 5432 failed: timeout "
                "expired\n");
    pgLogin.sqlState = "08001";
    EXPECT_EQ(RemedyFor(pgLogin), noAnswer);
}

TEST(Remedies, ALoginTakesTheErrorsCodes) {
    const LoginTarget request{"velmar_dsn", "velmar", MYSQL4, CharsetChoice::Auto};
    FakeConnection closed;
    const std::string denied =
        "[unixODBC][ma-3.1.15]Access denied for user 'velmar'@'127.0.0.1' (using password: YES)";
    EXPECT_EQ(LoginRemedy(request, closed, DbError(denied, "28000", 1045)),
              "zadejte správné uživatelské jméno a heslo; na serveru je nastaví CREATE USER nebo "
              "ALTER USER 'velmar'@'%' IDENTIFIED BY 'heslo';");
    EXPECT_EQ(LoginRemedy(request, closed, DbError(denied, "28000", 1698)), std::nullopt);
}

TEST(Remedies, RunsEndWithTheirRemedyOrNone) {
    VELMAR_NUMERIC_LOCALE("C");
    const char* const kDenied =
        "ERROR: permission denied for schema public;\nError while executing the query";
    const std::string kInnoDb =
        "zapněte na serveru úložiště InnoDB (v my.cnf odstraňte skip-innodb nebo innodb=OFF) a "
        "server restartujte.";
    const std::string kGrant =
        "dovolte uživateli vytvářet tabulky: v databázi velmar_db spusťte GRANT CREATE ON SCHEMA "
        "public TO velmar;";
    const std::string kChooseMsSql =
        "zvolte typ serveru MS SQL Server, datový zdroj velmar_dsn vede na Microsoft SQL Server.";
    const struct {
        const char* name;
        ServerKind dialect, chosen;
        const char* dbms;
        std::function<void(ScratchFaults&)> fault;
        bool fails;
        std::optional<std::string> remedy;
    } cases[] = {
        {"MySQL without InnoDB", MYSQL4, MYSQL4, "MySQL", [](auto& f) { f.innodbDisabled = true; },
         true, kInnoDb},
        // The database error's SQLSTATE reaches the table through the runner.
        {"create refused", PGSQL8, PGSQL8, "PostgreSQL",
         [&](auto& f) {
             f.failOn = "CREATE TABLE", f.failMessage = kDenied, f.failSqlState = "42501";
         },
         true, kGrant},
        {"create refused, another SQLSTATE", PGSQL8, PGSQL8, "PostgreSQL",
         [&](auto& f) {
             f.failOn = "CREATE TABLE", f.failMessage = kDenied, f.failSqlState = "42P07";
         },
         true, std::nullopt},
        {"MS SQL Server chosen as PostgreSQL", MSSQL7, PGSQL8, "Microsoft SQL Server", [](auto&) {},
         true, kChooseMsSql},
        {"MS SQL Server, passing", MSSQL7, MSSQL7, "Microsoft SQL Server", [](auto&) {}, false,
         std::nullopt},
        // A run that passes needs no fix, whatever the server calls itself.
        {"passing, on a server named otherwise", MSSQL7, MSSQL7, "PostgreSQL", [](auto&) {}, false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchServer server(c.dialect);
        server.facts.dbmsName = c.dbms;
        server.facts.databaseName = "velmar_db";
        c.fault(server.faults);
        server.Open("velmar_dsn", "velmar", "");
        Harness h(&server, c.chosen);
        // Asked while the done event is delivered, before the harness has the run.
        std::optional<std::string> remedy = "not asked";
        h.runner.OnTestDone = [&, record = h.runner.OnTestDone](bool failed,
                                                                const std::string& text) {
            remedy = RunRemedy(h.runner.LastFailure(), "velmar_dsn", "velmar");
            record(failed, text);
        };
        const RunLog run = h.Run();
        EXPECT_EQ(run.failed, c.fails);
        EXPECT_EQ(remedy, c.remedy);
    }
}

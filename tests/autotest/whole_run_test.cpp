// Whole runs on the scratch server compared with logs written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "autotest/runlock.h"
#include "runner_harness.h"
#include "support/scratch_server.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

// A UTF-8 literal. The runner's texts arrive in Windows-1250, so every comparison has to pass it
// through W1250, either directly or by way of LogBuilder::Add.
const char* const kSuccess = "Tato databáze splňuje požadavky na instalaci programu Velmar 4.";

// Lists the entries in exact order, because ExpectLog compares position by position and LogBuilder
// only appends. The list fits a runner that has not run before, whose leftover step is 0, on a
// server holding the two extra tables named in the test.
std::vector<LogEntry> ExpectedMssqlLog() {
    LogBuilder L;
    // Step 1 logs only its empty line, under the step number left from before.
    L.Add(0, {"\r\n"});
    L.Add(2, {"### Vymazání zkušební tabulky", "DROP TABLE [dbo].[velmar4_test]", "+ OK.\r\n"});
    // Step 3 is silent outside MySQL.
    L.Add(4, {"### Vytvoření zkušební tabulky",
              "CREATE TABLE [dbo].[velmar4_test] ([retezec] [varchar] (255) NOT NULL DEFAULT '', "
              "[ccislo] [int] NOT NULL DEFAULT 0,[rcislo] [float] NOT NULL DEFAULT 0,[datcas] "
              "[datetime] NOT NULL DEFAULT GETDATE())",
              "+ OK.\r\n"});
    // Steps 5 to 9 differ only in these three texts. The value must come back exactly as it was
    // before quoting. In step 6 each apostrophe of 'Velmar 4' is doubled and the literal's own
    // quotes are added, which gives three on either side.
    const struct {
        const char* title;
        const char* value;
        const char* literal;  // apostrophes doubled, backslashes kept
    } strings[] = {
        {"### Zápis a čtení ASCII řetězce", "Velmar 4", "'Velmar 4'"},
        {"### Zápis a čtení řetězce obsahující apostrof", "'Velmar 4'", "'''Velmar 4'''"},
        {"### Zápis a čtení řetězce obsahující uvozovky", "\"Velmar 4\"", "'\"Velmar 4\"'"},
        {"### Zápis a čtení řetězce obsahující zpětná lomítka", R"(\V\e\l\m\a\r\4\n\0)",
         R"('\V\e\l\m\a\r\4\n\0')"},
        {"### Zápis a čtení řetězce obsahující znaky s diakritikou",
         "ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž", "'ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž'"},
    };
    // Five strings take the numbers 5 to 9. A sixth would run into step 10, whose number is fixed
    // below.
    int step = 5;
    // The concatenated strings are temporaries and the list holds only views of them. They live
    // until the whole Add statement ends, and by then Add has converted and stored each text.
    for (const auto& s : strings)
        L.Add(
            step++,
            {s.title, std::string("INSERT INTO velmar4_test (retezec) VALUES (") + s.literal + ")",
             "SELECT retezec FROM velmar4_test\r\n", s.value,
             std::string("DELETE FROM velmar4_test WHERE retezec=") + s.literal, "+OK.\r\n"});
    // Steps 5 to 16 write "+OK." while steps 2, 4, 17 and 18 write "+ OK." with a space. The
    // comparison is exact, so the two spellings must not be unified.
    L.Add(10, {"### Zápis celočíselné hodnoty", "INSERT INTO velmar4_test (ccislo) VALUES (1234)",
               "SELECT ccislo FROM velmar4_test\r\n", "1234",
               "DELETE FROM velmar4_test WHERE ccislo=1234", "+OK.\r\n"});
    // The 1234 of step 10 fits into 16 bits, but this value is far below -32768. A server that
    // keeps only 16 bits therefore passes step 10 and fails here.
    L.Add(11, {"### Zápis celočíselné 32-bitové hodnoty",
               "INSERT INTO velmar4_test (ccislo) VALUES (-1424831182)",
               "SELECT ccislo FROM velmar4_test\r\n", "-1424831182",
               "DELETE FROM velmar4_test WHERE ccislo=-1424831182", "+OK.\r\n"});
    L.Add(12, {"### Zápis reálných čísel", "INSERT INTO velmar4_test (rcislo) VALUES (12.3456)",
               "SELECT rcislo FROM velmar4_test\r\n", "12.3456", "DELETE FROM velmar4_test",
               "+OK.\r\n"});
    // The timestamp is a leap day. It is read back once whole and once split into parts, and the
    // parts are plain numbers without padding: month 02 becomes mo=2.
    L.Add(13, {"### Zápis data a času",
               "INSERT INTO velmar4_test (datcas) VALUES ({ts '2004-02-29 21:34:56'})",
               "SELECT datcas FROM velmar4_test\r\n", "2004-02-29 21:34:56",
               "SELECT year(datcas) as yr, month(datcas) as mo, day(datcas) as dy, "
               "DATEPART(hh,datcas) as hr, DATEPART(mi,datcas) as mi, DATEPART(ss, datcas) as se "
               "FROM velmar4_test\r\n",
               "yr=2004,mo=2,dy=29,hr=21,mi=34,se=56", "DELETE FROM velmar4_test", "+OK.\r\n"});
    L.Add(14, {"### Zkouška funkce LIMIT/TOP"});
    for (int i = 1; i <= 10; ++i)
        L.Add(14, {"INSERT INTO velmar4_test (ccislo) VALUES (" + std::to_string(i) + ")"});
    // Descending numeric order of 1 to 10 starts 10,9,8. Sorting the values as text would give
    // 9,8,7 instead.
    L.Add(14, {"SELECT TOP 3 ccislo FROM velmar4_test ORDER BY ccislo DESC\r\n", "10,9,8",
               "DELETE FROM velmar4_test", "+OK.\r\n"});
    // Step 15's first insert goes out before its title, under step 14.
    L.Add(14, {"INSERT INTO velmar4_test (ccislo) VALUES (0)"});
    // The row inserted just above exists before the column does, so the "abcd" read back shows
    // that ALTER TABLE filled the default into an existing row.
    L.Add(15, {"### Vložení nového sloupce do tabulky",
               "ALTER TABLE velmar4_test ADD novy_sloupec varchar(32) NOT NULL DEFAULT 'abcd'",
               "SELECT novy_sloupec FROM velmar4_test\r\n", "abcd", "DELETE FROM velmar4_test",
               "+OK.\r\n"});
    // The insert comes before BEGIN, so the rollback undoes only the update to 2 and the row reads
    // 1 again. The second round commits its update, and 3 stays.
    L.Add(16, {"### Transakce", "INSERT INTO velmar4_test (ccislo) VALUES (1)", "BEGIN TRANSACTION",
               "UPDATE velmar4_test SET ccislo=2", "ROLLBACK TRANSACTION",
               "SELECT ccislo FROM velmar4_test\r\n", "1",
               "+OK.",  // the one ending without a line break
               "BEGIN TRANSACTION", "UPDATE velmar4_test SET ccislo=3", "COMMIT TRANSACTION",
               "SELECT ccislo FROM velmar4_test\r\n", "3", "DELETE FROM velmar4_test", "+OK.\r\n"});
    // A listed name holding a space is quoted.
    L.Add(17,
          {"### Čtení seznamu tabulek v databázi", "sp_tables NULL, NULL, NULL, \"'TABLE'\"\r\n",
           "adresy,\"cenik polozek\",velmar4_test", "+ OK.\r\n"});
    // The verdict is logged as the last entry under step 18, besides being passed to OnTestDone.
    L.Add(18, {"### Vymazání zkušební tabulky", "DROP TABLE [dbo].[velmar4_test]", "+ OK.\r\n",
               kSuccess});
    return L.Log();
}

}  // namespace

// MS SQL Server, which no machine here runs, on the scratch server; every event
// hops to another thread while the runner waits.
TEST(WholeRun, MssqlLogMatchesTheStepTables) {
    // Step 12 expects 12.3456 with a decimal point, both in the statement and in the value read
    // back, so the numeric locale is fixed before the run.
    VELMAR_NUMERIC_LOCALE("C");
    ScratchServer server(MSSQL7);
    // Step 17 must list these as adresy,"cenik polozek",velmar4_test: in alphabetical order, not
    // the order given here, and with quotes only around the name that holds a space.
    server.otherTables = {"cenik polozek", "adresy"};
    // Declared after the server and so destroyed before it: the runner keeps a pointer to the
    // server, and its thread must end first.
    Harness h(&server, MSSQL7, /*viaMainThread=*/true);
    std::atomic<bool> statementDuringEvent{false};
    server.beforeStatement = [&](const std::string&) {
        if (h.InEvent()) statementDuringEvent = true;
    };
    h.onMessage = [](const std::string&, std::int32_t) {
        // Gives a runner that does not wait the chance to run ahead.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };

    const RunLog run = h.Run();

    // Each start opens a new RunLog, so this list holds one number at most. It would be empty if a
    // text had arrived before the start.
    EXPECT_EQ(run.starts, std::vector<std::int32_t>{18});
    ExpectLog(run.log, ExpectedMssqlLog());
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(run.verdict, W1250(kSuccess));
    EXPECT_TRUE(h.AllOnMainThread());
    EXPECT_FALSE(statementDuringEvent);
    EXPECT_FALSE(server.HasTable());
    EXPECT_FALSE(server.InTransaction());
}

// UNKNOWN creates no table, so its first insert fails with the server's error.
TEST(WholeRun, UnknownKindEndsAtTheFirstInsert) {
    ScratchServer server(UNKNOWN);
    Harness h(&server, UNKNOWN);

    const RunLog run = h.Run();

    LogBuilder L;
    L.Add(0, {"\r\n"});
    // The fresh server has no such table, yet the step ends in "+ OK.": step 2 passes over a
    // failed DROP.
    L.Add(2, {"### Vymazání zkušební tabulky", "DROP TABLE velmar4_test", "+ OK.\r\n"});
    L.Add(4, {"### Vytvoření zkušební tabulky", "+ OK.\r\n"});
    // The server's error takes the place of the closing "+OK." and is also the verdict.
    L.Add(5, {"### Zápis a čtení ASCII řetězce",
              "INSERT INTO velmar4_test (retezec) VALUES ('Velmar 4')",
              "Table 'velmar4_test' does not exist."});
    EXPECT_EQ(run.starts, std::vector<std::int32_t>{18});
    ExpectLog(run.log, L.Log());
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.verdict, "Table 'velmar4_test' does not exist.");
    // Comparing the whole list also shows that step 4 sent no CREATE and that nothing followed the
    // failed insert.
    EXPECT_EQ(server.Statements(),
              (std::vector<std::string>{"DROP TABLE velmar4_test",
                                        "INSERT INTO velmar4_test (retezec) VALUES ('Velmar 4')"}));
}

// Every kind starts with 18; the MySQL and PostgreSQL dialects of the scratch
// server give the logs written for the real servers.
TEST(WholeRun, EveryKindAnnouncesEighteenSteps) {
    VELMAR_NUMERIC_LOCALE("C");
    const struct {
        ServerKind kind;
        bool useCp1250, useUtf8;
        bool failed;
    } cases[] = {
        {MSSQL7, false, false, false}, {PGSQL8, false, false, false}, {MYSQL4, true, false, false},
        {MYSQL4, false, true, false},  {UNKNOWN, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << int{c.kind} << " utf8 " << c.useUtf8);
        ScratchServer server(c.kind);
        server.haveInnodbVariable = false;  // as MariaDB 10.11
        Harness h(&server, c.kind);
        // The runner sleeps until Run wakes it, so its settings can still be changed here.
        h.runner.UseCp1250 = c.useCp1250;
        h.runner.UseUtf8 = c.useUtf8;
        const RunLog run = h.Run();
        EXPECT_EQ(run.starts, std::vector<std::int32_t>{18});
        EXPECT_EQ(run.failed, c.failed);
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back().text, run.verdict);
        // The expected logs of the other two kinds are checked in the tests above.
        if (c.kind == PGSQL8 || c.kind == MYSQL4)
            ExpectLog(run.log, ToW1250(ExpectedSuccessLog(c.kind, c.useCp1250, c.useUtf8, 0)));
    }
}

// Another test holds the database's run lock: the run ends at once with the
// message that names who and says what to do, sends nothing on the scratch
// table, and lets go of nothing it did not take. With the lock free, the
// run takes it before step 2 and lets it go at its end.
TEST(WholeRun, ALockedDatabaseEndsTheRunBeforeTheScratchTable) {
    const struct {
        ServerKind kind;
        // User and computer of the holder. The verdict names only what is known: both, the user
        // alone, or no bracketed part at all.
        std::optional<std::pair<std::string, std::string>> holder;
        std::string verdict;
    } cases[] = {
        {MYSQL4, std::pair{std::string("velmar"), std::string("10.0.0.7")},
         "Na této databázi právě běží jiný test programu Velmar 4 (uživatel velmar z počítače "
         "10.0.0.7). Počkejte, až skončí, a spusťte test znovu."},
        {PGSQL8, std::pair{std::string("velmar"), std::string()},
         "Na této databázi právě běží jiný test programu Velmar 4 (uživatel velmar). Počkejte, "
         "až skončí, a spusťte test znovu."},
        {MSSQL7, std::pair{std::string(), std::string()},
         "Na této databázi právě běží jiný test programu Velmar 4. Počkejte, až skončí, a "
         "spusťte test znovu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.kind});
        ScratchServer server(c.kind);
        server.Open("dsn", "user", "");
        server.lockedBy = c.holder;
        // The temporary Harness is destroyed at the end of this statement, after Run has returned
        // its copy of the log. The runner's thread has thus ended before the statements are read
        // below.
        const RunLog run = Harness(&server, c.kind).Run();
        EXPECT_TRUE(run.failed);
        EXPECT_EQ(run.verdict, W1250(c.verdict));
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back().text, W1250(c.verdict));
        const RunLockSql lock = RunLockStatements(c.kind);
        for (const std::string& sql : server.Statements()) {
            EXPECT_EQ(sql.find("velmar4_test ("), std::string::npos) << sql;
            EXPECT_NE(sql, lock.release);
            // Searching backwards from position 0 can match only at the very start, so this means
            // "does not begin with DROP".
            EXPECT_EQ(sql.rfind("DROP", 0), std::string::npos) << sql;
        }

        ScratchServer free(c.kind);
        free.Open("dsn", "user", "");
        EXPECT_FALSE(Harness(&free, c.kind).Run().failed);
        const std::vector<std::string> sent = free.Statements();
        // Gives the position of the first match, or sent.size() for a statement that was not sent.
        const auto at = [&](const std::string& sql) {
            return std::find(sent.begin(), sent.end(), sql) - sent.begin();
        };
        // A lock statement that was not sent gets the position sent.size(), which is less than no
        // other, and so fails here. Passing also proves that the list is not empty, which back()
        // below relies on.
        ASSERT_LT(at(lock.take), at(c.kind == MSSQL7 ? "DROP TABLE [dbo].[velmar4_test]"
                                                     : "DROP TABLE velmar4_test"));
        EXPECT_EQ(sent.back(), lock.release);
    }
}

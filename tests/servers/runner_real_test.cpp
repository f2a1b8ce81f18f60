// Whole runs of the automatic test on the real MariaDB and PostgreSQL.
#include <algorithm>

#include "run_support.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

// Reads only the first field of the first row, so the statement should be a COUNT, which gives one
// row even for an empty table.
int CountRows(Connection& conn, const std::string& sql) {
    Query q(&conn);
    q.SetSql(sql);
    q.Open();
    return q.Fields(0).AsInteger();
}

// Builds the text shown when logs differ, one entry after another. The bar marks where each text
// ends, so a trailing space or line break shows: step 2 with "DROP TABLE velmar4_test" gives "2:
// DROP TABLE velmar4_test|".
std::string Describe(const std::vector<LogEntry>& log) {
    std::string out;
    for (const auto& e : log) out += std::to_string(e.step) + ": " + e.text + "|\n";
    return out;
}

}  // namespace

TEST(RunnerOnRealServers, WholeRunLogsMatchTheStepTables) {
    REQUIRE_TEST_SERVERS();
    const struct {
        const char* dsn;
        ServerKind kind;
        CharsetChoice charset;
        // The flags the login must settle on; they also select the expected log below. The Auto
        // rows pin the detection to cp1250.
        bool cp1250, utf8;
    } cases[] = {
        {"VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Cp1250, true, false},
        {"VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Utf8, false, true},
        {"VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Auto, true, false},
        {"VELMAR_TEST_DSN_PG", PGSQL8, CharsetChoice::Auto, true, false},
        {"VELMAR_TEST_DSN_MSSQL", MSSQL7, CharsetChoice::Auto, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dsn) + " charset " +
                     std::to_string(static_cast<int>(c.charset)));
        // Prepare stores the address of conn in the runner, so conn is declared first and
        // destroyed last.
        OdbcConnection conn;
        TDbTestThread runner;
        Prepare(runner, conn, Login(c.dsn, c.kind, c.charset));
        EXPECT_EQ(runner.UseCp1250, c.cp1250);
        EXPECT_EQ(runner.UseUtf8, c.utf8);
        // Both passes share one runner and one connection, so the second starts from what the
        // first left behind. The expected logs differ only in this argument.
        for (std::int32_t leftover : {0, 18}) {
            const RunResult r = RunOnce(runner);
            EXPECT_EQ(r.startCount, 18);
            EXPECT_FALSE(r.failed) << r.verdict;
            const auto expected = ExpectedSuccessLog(c.kind, c.cp1250, c.utf8, leftover);
            EXPECT_EQ(r.log, expected) << "got:\n"
                                       << Describe(r.log) << "expected:\n"
                                       << Describe(expected);
            EXPECT_EQ(r.verdict, r.log.back().text);
        }
    }
}

TEST(RunnerOnRealServers, Utf8ConnectionCarriesTheCzechLettersAsUtf8) {
    REQUIRE_TEST_SERVERS();
    OdbcConnection conn, witness;
    TDbTestThread runner;
    Prepare(runner, conn, Login("VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Utf8));
    CodePageFlags flags;
    // A second session in another character set: what it reads has been through the server, not
    // just echoed back by the session that wrote it.
    ConnectDatabase(witness, Login("VELMAR_TEST_DSN_MARIADB", MYSQL4, CharsetChoice::Cp1250), flags,
                    {});
    // What the server holds once step 9 has written its value, read by another session.
    std::string stored;
    // The callback runs inside OnTestMessage, so the runner waits while the witness reads. RunOnce
    // returns only after the run is done, so stored is final by then.
    const RunResult r = RunOnce(runner, [&](const std::string& text) {
        // rfind from position 0 is a prefix test. The step check keeps out texts of other steps
        // that begin the same way.
        if (runner.CurrentStep != 9 || text.rfind("SELECT retezec", 0) != 0) return;
        Query q(&witness);
        // CONVERT fixes the encoding whatever the column uses, and HEX yields plain ASCII that the
        // witness's cp1250 session can't alter: Á arrives as C381.
        q.SetSql("SELECT HEX(CONVERT(retezec USING utf8mb4)) FROM velmar4_test");
        q.Open();
        stored = q.Fields(0).AsString();
    });
    ASSERT_FALSE(r.failed) << r.verdict;
    // The 36 letters, each two bytes of UTF-8.
    EXPECT_EQ(stored,
              "C381C384C48CC48EC389C49AC38DC4BDC587C393C594C598C5A0C5A4C39AC5AEC39DC5BD"
              "C3A1C3A4C48DC48FC3A9C49BC3ADC4BEC588C3B3C595C599C5A1C5A5C3BAC5AFC3BDC5BE");
}

TEST(RunnerOnRealServers, RealFailuresEndAtTheirStep) {
    REQUIRE_TEST_SERVERS();
    const struct {
        const char* dsn;
        ServerKind kind;
        std::int32_t step;
        const char* messagePart;
    } cases[] = {
        // standard_conforming_strings on: the backslash escape of step 6 breaks the literal.
        {"VELMAR_TEST_DSN_PG_DEFAULT", PGSQL8, 6, "syntax error"},
        // client encoding UTF8: the Windows-1250 letters of step 9 are invalid there.
        {"VELMAR_TEST_DSN_PG_NOENC", PGSQL8, 9, "invalid byte sequence"},
        // NO_BACKSLASH_ESCAPES: the backslash escape of step 6 ends the literal early.
        {"VELMAR_TEST_DSN_MARIADB_NOBS", MYSQL4, 6, "You have an error in your SQL syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        OdbcConnection conn;
        TDbTestThread runner;
        Prepare(runner, conn, Login(c.dsn, c.kind, CharsetChoice::Cp1250));
        const RunResult r = RunOnce(runner);
        EXPECT_TRUE(r.failed);
        // The last entry is the failure itself, so its step shows both where the run broke and
        // that nothing was logged after it.
        EXPECT_EQ(r.log.back().step, c.step);
        EXPECT_EQ(r.verdict, r.log.back().text);
        EXPECT_NE(r.verdict.find(c.messagePart), std::string::npos) << r.verdict;
        // The scratch table stays for the next run's step 2, which drops it.
        EXPECT_NO_THROW(CountRows(conn, "SELECT COUNT(*) FROM velmar4_test"));
        const RunResult again = RunOnce(runner);
        // Entries compare by step and text, so the same DROP logged under another step would not
        // count.
        const auto drop =
            std::find(again.log.begin(), again.log.end(), LogEntry{2, "DROP TABLE velmar4_test"});
        // Must be an ASSERT: drop[1] below reads past the end if the statement wasn't found.
        ASSERT_NE(drop, again.log.end());
        EXPECT_EQ(drop[1].text, "+ OK.\r\n");
        EXPECT_EQ(again.log.back().step, c.step);
        EXPECT_EQ(again.verdict, r.verdict);
    }
}

TEST(RunnerOnRealServers, AStopDuringTheInsertsOfStep14LeavesTheRows) {
    REQUIRE_TEST_SERVERS();
    // The element type is deduced from the first entry, which is why only that one spells out
    // std::pair.
    for (const auto& [dsn, kind] : {std::pair{"VELMAR_TEST_DSN_MARIADB", MYSQL4},
                                    {"VELMAR_TEST_DSN_PG", PGSQL8},
                                    {"VELMAR_TEST_DSN_MSSQL", MSSQL7}}) {
        SCOPED_TRACE(dsn);
        OdbcConnection conn;
        TDbTestThread runner;
        Prepare(runner, conn, Login(dsn, kind, CharsetChoice::Cp1250));
        // Setting the flag from the callback ties the stop to one exact statement instead of to
        // timing.
        const RunResult stopped = RunOnce(runner, [&](const std::string& text) {
            if (text == "INSERT INTO velmar4_test (ccislo) VALUES (3)") runner.StopRequested = true;
        });
        EXPECT_TRUE(stopped.failed);
        EXPECT_EQ(stopped.verdict, "Test byl přerušen.");
        EXPECT_EQ(stopped.log.back().step, 14);
        // The statement is directly followed by the verdict, with no result entry between them,
        // yet its row is among the three counted below.
        EXPECT_EQ(stopped.log[stopped.log.size() - 2].text,
                  "INSERT INTO velmar4_test (ccislo) VALUES (3)");
        EXPECT_EQ(CountRows(conn, "SELECT COUNT(*) FROM velmar4_test"), 3);
        // The test never clears StopRequested, so this run on the same runner also checks that an
        // earlier stop doesn't carry over.
        const RunResult next = RunOnce(runner);
        EXPECT_FALSE(next.failed) << next.verdict;
    }
}

// The runner's life: stop points, wake-ups, termination, failing handlers.
#include <gtest/gtest.h>

#include "runner_harness.h"
#include "support/scratch_server.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

const char* const kSuccess = "Tato databáze splňuje požadavky na instalaci programu Velmar 4.";
const char* const kStopped = "Test byl přerušen.";

}  // namespace

// A stop counts only at a stop check: in the loops of steps 14, 16 and 17.
TEST(RunnerState, StopTakesEffectAtTheNextStopCheck) {
    const struct {
        std::int32_t atStep;
        const char* atText;  // the stop is asked for while this text is shown
        std::int32_t endStep;
        std::vector<const char*> beforeVerdict;
        std::vector<std::string> rowsLeft;  // ccislo of the rows left behind
    } cases[] = {
        // Steps 5 to 13 have no stop check: the first comes after step 14's
        // first insert.
        {7,
         "### Zápis a čtení řetězce obsahující uvozovky",
         14,
         {"### Zkouška funkce LIMIT/TOP", "INSERT INTO velmar4_test (ccislo) VALUES (1)"},
         {"1"}},
        // The insert under way is completed.
        {14,
         "INSERT INTO velmar4_test (ccislo) VALUES (4)",
         14,
         {"INSERT INTO velmar4_test (ccislo) VALUES (3)",
          "INSERT INTO velmar4_test (ccislo) VALUES (4)"},
         {"1", "2", "3", "4"}},
        {16,
         "BEGIN TRANSACTION",
         16,
         {"ROLLBACK TRANSACTION", "SELECT ccislo FROM velmar4_test\r\n"},
         {"1"}},
        {17,
         "### Čtení seznamu tabulek v databázi",
         17,
         {"### Čtení seznamu tabulek v databázi", "sp_tables NULL, NULL, NULL, \"'TABLE'\"\r\n"},
         {}},
        // After the last stop check of step 17 nothing looks at the flag.
        {17, "velmar4_test", 18, {"DROP TABLE [dbo].[velmar4_test]", "+ OK.\r\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atText);
        ScratchServer server(MSSQL7);
        Harness h(&server, MSSQL7);
        bool asked = false;
        h.onMessage = [&](const std::string& text, std::int32_t step) {
            if (!asked && step == c.atStep && text == W1250(c.atText)) {
                asked = true;
                h.runner.StopRequested = true;
            }
        };

        const RunLog run = h.Run();

        const bool stopped = c.endStep != 18;
        EXPECT_TRUE(asked);
        EXPECT_EQ(run.failed, stopped);
        EXPECT_EQ(run.verdict, W1250(stopped ? kStopped : kSuccess));
        ASSERT_GE(run.log.size(), 3u);
        const std::vector<LogEntry> tail(run.log.end() - 3, run.log.end());
        EXPECT_EQ(tail, (std::vector<LogEntry>{{c.endStep, W1250(c.beforeVerdict[0])},
                                               {c.endStep, W1250(c.beforeVerdict[1])},
                                               {c.endStep, run.verdict}}));
        EXPECT_EQ(server.ColumnValues("ccislo"), c.rowsLeft);
        EXPECT_EQ(server.HasTable(), stopped);
        EXPECT_FALSE(server.InTransaction());

        // A stop asked for while the runner sleeps is forgotten by the next run.
        h.onMessage = {};
        h.runner.StopRequested = true;
        const RunLog next = h.Run();
        EXPECT_FALSE(next.failed);
        EXPECT_EQ(next.verdict, W1250(kSuccess));
    }
}

// Step 1 of a non-MySQL run logs its empty line under the step number the
// previous run ended with.
TEST(RunnerState, FirstTextCarriesTheLeftoverStep) {
    ScratchServer server(PGSQL8);
    Harness h(&server, PGSQL8);
    server.faults.int16 = true;

    const RunLog first = h.Run();
    server.faults = {};
    const RunLog second = h.Run();
    const RunLog third = h.Run();

    ASSERT_FALSE(first.log.empty());
    ASSERT_FALSE(second.log.empty());
    ASSERT_FALSE(third.log.empty());
    EXPECT_EQ(first.log.front(), (LogEntry{0, "\r\n"}));
    EXPECT_EQ(first.log.back().step, 11);
    EXPECT_EQ(second.log.front(), (LogEntry{11, "\r\n"}));
    EXPECT_EQ(third.log.front(), (LogEntry{18, "\r\n"}));
    EXPECT_FALSE(third.failed);
}

// A wake-up given while OnTestDone is still being handled starts the next
// run: none is lost, and none is invented.
TEST(RunnerState, WakeUpFromTheDoneHandlerIsNeverLost) {
    ScratchServer server(UNKNOWN);
    Harness h(&server, UNKNOWN, /*viaMainThread=*/true);
    constexpr size_t kRuns = 200;
    size_t resumed = 1;
    h.onDone = [&] {
        if (resumed < kRuns) {
            ++resumed;
            h.runner.Resume();
        }
    };

    h.runner.Resume();
    ASSERT_TRUE(h.WaitForRuns(kRuns));
    // An invented wake-up would start one more run at once.
    EXPECT_FALSE(h.WaitForStarts(kRuns + 1, std::chrono::milliseconds(500)));

    EXPECT_EQ(h.StartCount(), kRuns);
    EXPECT_TRUE(h.AllOnMainThread());
}

// An exception thrown by the log handler on the main thread comes back to the
// runner and ends the run like a failing step.
TEST(RunnerState, ThrowingLogHandlerEndsTheRun) {
    ScratchServer server(MSSQL7);
    Harness h(&server, MSSQL7, /*viaMainThread=*/true);
    const std::string title = W1250("### Zápis a čtení řetězce obsahující apostrof");
    bool thrown = false;
    h.onMessage = [&](const std::string& text, std::int32_t) {
        if (text == title && !thrown) {
            thrown = true;
            throw std::runtime_error("the log view is gone");
        }
    };

    const RunLog run = h.Run();

    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.verdict, "the log view is gone");
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2], (LogEntry{6, title}));
    EXPECT_EQ(run.log.back(), (LogEntry{6, "the log view is gone"}));
    // Step 6 sent nothing.
    EXPECT_EQ(server.Statements().back(), "DELETE FROM velmar4_test WHERE retezec='Velmar 4'");
    EXPECT_TRUE(server.HasTable());
}

// Termination during a run acts like a stop; after reporting, the thread ends
// instead of sleeping.
TEST(RunnerState, TerminationStopsTheRunAndEndsTheThread) {
    ScratchServer server(MSSQL7);
    Harness h(&server, MSSQL7, /*viaMainThread=*/true);
    h.onMessage = [&](const std::string&, std::int32_t step) {
        if (step == 7) h.runner.Terminate();
    };

    const RunLog run = h.Run();
    ASSERT_TRUE(h.runner.Terminated()) << "the run never reached step 7";
    h.runner.WaitFor();  // returns only once the thread has ended
    h.runner.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.verdict, W1250(kStopped));
    EXPECT_EQ(run.log.back().step, 14);
    EXPECT_EQ(h.StartCount(), 1u);
}

// The runner sleeps until woken; ending it while it sleeps runs nothing.
TEST(RunnerState, EndsCleanlyWhileSleeping) {
    ScratchServer server(MSSQL7);
    {
        Harness h(&server, MSSQL7);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(h.StartCount(), 0u);
    }
    EXPECT_TRUE(server.calls.empty());
    {
        Harness h(&server, MSSQL7, /*viaMainThread=*/true);
        EXPECT_FALSE(h.Run().failed);
    }
}

// Without a connection every statement is logged and then refused; step 2
// shrugs that off and the next statement ends the run.
TEST(RunnerState, MissingConnectionFailsAtTheFirstStatementAfterStep2) {
    const std::string notConnected = W1250("Databáze není připojena.");
    const struct {
        ServerKind kind;
        std::vector<LogEntry> tail;  // after step 2
    } cases[] = {
        {MSSQL7,
         {{4, W1250("### Vytvoření zkušební tabulky")},
          {4,
           "CREATE TABLE [dbo].[velmar4_test] ([retezec] [varchar] (255) NOT NULL DEFAULT '', "
           "[ccislo] [int] NOT NULL DEFAULT 0,[rcislo] [float] NOT NULL DEFAULT 0,[datcas] "
           "[datetime] NOT NULL DEFAULT GETDATE())"},
          {4, notConnected}}},
        // UNKNOWN creates nothing in step 4.
        {UNKNOWN,
         {{4, W1250("### Vytvoření zkušební tabulky")},
          {4, "+ OK.\r\n"},
          {5, W1250("### Zápis a čtení ASCII řetězce")},
          {5, "INSERT INTO velmar4_test (retezec) VALUES ('Velmar 4')"},
          {5, notConnected}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.kind});
        Harness h(nullptr, c.kind);
        const RunLog run = h.Run();
        std::vector<LogEntry> expected = {
            {0, "\r\n"},
            {2, W1250("### Vymazání zkušební tabulky")},
            {2, c.kind == MSSQL7 ? "DROP TABLE [dbo].[velmar4_test]" : "DROP TABLE velmar4_test"},
            {2, "+ OK.\r\n"}};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        ExpectLog(run.log, expected);
        EXPECT_TRUE(run.failed);
        EXPECT_EQ(run.verdict, notConnected);
    }
}

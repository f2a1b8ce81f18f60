// Escaping, code pages, numbers, dates and the transaction clean-up.
#include <gtest/gtest.h>

#include <algorithm>

#include "runner_harness.h"
#include "support/scratch_server.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

const char* const kSuccess = "Tato databáze splňuje požadavky na instalaci programu Velmar 4.";

std::vector<LogEntry> StepEntries(const RunLog& run, std::int32_t step) {
    std::vector<LogEntry> out;
    std::copy_if(run.log.begin(), run.log.end(), std::back_inserter(out),
                 [&](const LogEntry& e) { return e.step == step; });
    return out;
}

}  // namespace

TEST(Operations, EscapeStringByKind) {
    const struct {
        ServerKind kind;
        bool useUtf8;
        const char* value;  // UTF-8, sent in Windows-1250
        const char* sent;   // as it goes out
    } cases[] = {
        {MSSQL7, false, R"(ab'c\d)", R"(ab''c\d)"},
        {MSSQL7, false, "''", "''''"},
        {PGSQL8, false, R"(ab'c\d)", R"(ab\'c\\d)"},
        {MYSQL4, false, R"(ab'c\d)", R"(ab\'c\\d)"},
        {UNKNOWN, false, R"(\\')", R"(\\\\\')"},
        {MSSQL7, false, "\"Velmar 4\"", "\"Velmar 4\""},
        {MYSQL4, false, "\"Velmar 4\"", "\"Velmar 4\""},
        {MYSQL4, false, "", ""},
        // Escaped first, then turned into UTF-8.
        {MYSQL4, true, R"(č'\)", R"(č\'\\)"},
        {MSSQL7, true, "Ž'", "Ž''"},
    };
    TDbTestThread runner;
    for (const auto& c : cases) {
        runner.ServerKind = c.kind;
        runner.UseUtf8 = c.useUtf8;
        const std::string sent = c.useUtf8 ? std::string(c.sent) : W1250(c.sent);
        EXPECT_EQ(runner.EscapeString(W1250(c.value)), sent)
            << "kind " << int{c.kind} << ": " << c.value;
    }
}

TEST(Operations, FromDbTextConvertsOnlyWithUtf8) {
    TDbTestThread runner;
    runner.UseUtf8 = true;
    EXPECT_EQ(runner.FromDbText("Žluťoučký kůň"), W1250("Žluťoučký kůň"));
    runner.UseUtf8 = false;
    EXPECT_EQ(runner.FromDbText("Žluťoučký kůň"), "Žluťoučký kůň");
    EXPECT_EQ(runner.FromDbText(W1250("kůň")), W1250("kůň"));
}

// The 36 letters of step 9 travel as 72 bytes of UTF-8 and come back as
// themselves; the log shows Windows-1250 throughout.
TEST(Operations, Utf8ConnectionSendsUtf8AndLogsWindows1250) {
    VELMAR_NUMERIC_LOCALE("C");
    ScratchServer server(MYSQL4);
    Harness h(&server, MYSQL4);
    h.runner.UseUtf8 = true;

    const RunLog run = h.Run();

    const std::string letters = "ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž";  // UTF-8 source
    ASSERT_EQ(letters.size(), 72u);
    ASSERT_EQ(W1250(letters).size(), 36u);
    const std::vector<std::string> sent = server.Statements();
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        "INSERT INTO velmar4_test (retezec) VALUES ('" + letters + "')"),
              sent.end());
    EXPECT_EQ(StepEntries(run, 9),
              (std::vector<LogEntry>{
                  {9, W1250("### Zápis a čtení řetězce obsahující znaky s diakritikou")},
                  {9, W1250("INSERT INTO velmar4_test (retezec) VALUES ('" + letters + "')")},
                  {9, "SELECT retezec FROM velmar4_test\r\n"},
                  {9, W1250(letters)},
                  {9, W1250("DELETE FROM velmar4_test WHERE retezec='" + letters + "'")},
                  {9, "+OK.\r\n"}}));
    EXPECT_EQ(run.log.at(1), (LogEntry{1, "SET NAMES utf8"}));
    EXPECT_FALSE(run.failed);
}

// The date parts are compared by their own values; the logged list shows
// them rounded to the nearest integer, half to even.
TEST(Operations, DatePartsComparedByTheirOwnValues) {
    const struct {
        double fraction;
        const char* seconds;
        bool failed;
    } cases[] = {
        {0.0, "se=56", false},  // PostgreSQL's NUMERIC 56.000000
        {0.5, "se=56", true},
        {0.25, "se=56", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        ScratchServer server(PGSQL8);
        server.numericDateParts = true;
        server.secondFraction = c.fraction;
        Harness h(&server, PGSQL8);

        const RunLog run = h.Run();

        const std::vector<LogEntry> step13 = StepEntries(run, 13);
        const std::string parts = std::string("yr=2004,mo=2,dy=29,hr=21,mi=34,") + c.seconds;
        ASSERT_GE(step13.size(), 6u);
        EXPECT_EQ(step13[5].text, parts);
        EXPECT_EQ(run.failed, c.failed);
        EXPECT_EQ(run.verdict,
                  W1250(c.failed ? "Přečtené datum nesouhlasí s originálem." : kSuccess));
        if (c.failed) {
            EXPECT_EQ(step13.back().text, run.verdict);
        }
    }
}

// The statement carries a full stop whatever the settings; the log shows the
// user's decimal separator.
TEST(Operations, RealNumberUnderCzechSettings) {
    VELMAR_NUMERIC_LOCALE("cs_CZ.UTF-8");
    ScratchServer server(MSSQL7);
    Harness h(&server, MSSQL7);

    const RunLog run = h.Run();

    EXPECT_EQ(StepEntries(run, 12),
              (std::vector<LogEntry>{{12, W1250("### Zápis reálných čísel")},
                                     {12, "INSERT INTO velmar4_test (rcislo) VALUES (12.3456)"},
                                     {12, "SELECT rcislo FROM velmar4_test\r\n"},
                                     {12, "12,3456"},
                                     {12, "DELETE FROM velmar4_test"},
                                     {12, "+OK.\r\n"}}));
    EXPECT_EQ(StepEntries(run, 13).at(3).text, "2004-02-29 21:34:56");
    EXPECT_FALSE(run.failed);
}

// A failure inside step 16's transactions rolls the transaction back before
// the verdict is reported; the verdict is the original failure.
TEST(Operations, FailedUpdateLeavesNoTransactionOpen) {
    for (const char* update :
         {"UPDATE velmar4_test SET ccislo=2", "UPDATE velmar4_test SET ccislo=3"}) {
        SCOPED_TRACE(update);
        ScratchServer server(MSSQL7);
        Harness h(&server, MSSQL7);
        server.faults.failOn = update;
        server.faults.failMessage = "Lock request time out period exceeded.";
        bool openAtVerdict = true;
        h.onMessage = [&](const std::string& text, std::int32_t) {
            if (text == server.faults.failMessage) openAtVerdict = server.InTransaction();
        };

        const RunLog run = h.Run();

        EXPECT_TRUE(run.failed);
        EXPECT_EQ(run.verdict, "Lock request time out period exceeded.");
        EXPECT_EQ(run.log.back().step, 16);
        EXPECT_FALSE(openAtVerdict);
        EXPECT_FALSE(server.InTransaction());
        ASSERT_GE(server.calls.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(server.calls.end() - 3, server.calls.end()),
                  (std::vector<std::string>{"BEGIN", std::string("EXEC ") + update, "ROLLBACK"}));
        EXPECT_EQ(server.ColumnValues("ccislo"), std::vector<std::string>{"1"});

        server.faults = {};
        EXPECT_FALSE(h.Run().failed);
    }
}

// Servers that fall short, each ending the run at its step with its message.
#include <gtest/gtest.h>

#include "runner_harness.h"
#include "support/scratch_server.h"

using namespace velmar;
using namespace velmar::testing;

namespace {

const char* const kSuccess = "Tato databáze splňuje požadavky na instalaci programu Velmar 4.";
const char* const kStringDiffers = "Přečtený řetězec nesouhlasí s originálem.";
const char* const kNumberDiffers = "Přečtené číslo nesouhlasí s originálem.";
const char* const kDateDiffers = "Přečtené datum nesouhlasí s originálem.";
const char* const kEmpty = "Tabulka je prázdná.";

void Fails(ScratchFaults& f, const char* on, const char* message) {
    f.failOn = on;
    f.failMessage = message;
}

}  // namespace

TEST(Failures, EachEndsTheRunAtItsStepAndLeavesTheTable) {
    VELMAR_NUMERIC_LOCALE("C");
    const struct {
        const char* name;
        ServerKind kind;
        std::function<void(ScratchFaults&)> fault;
        std::int32_t step;
        const char* verdict;  // UTF-8
        const char* before;   // the text logged just ahead of the verdict, if checked
    } cases[] = {
        {"no InnoDB", MYSQL4, [](auto& f) { f.innodbDisabled = true; }, 3,
         "Databáze nepodporuje požadovaný typ databáze.", "have_innodb=DISABLED"},
        {"create refused", PGSQL8,
         [](auto& f) { Fails(f, "CREATE TABLE", "permission denied for schema public"); }, 4,
         "permission denied for schema public", nullptr},
        {"empty text result", MSSQL7, [](auto& f) { f.emptyResultFor = "SELECT retezec"; }, 5,
         kEmpty, "SELECT retezec FROM velmar4_test\r\n"},
        {"pads text", MSSQL7, [](auto& f) { f.padText = true; }, 5, kStringDiffers, nullptr},
        {"folds case", MYSQL4, [](auto& f) { f.foldCase = true; }, 5, kStringDiffers, "VELMAR 4"},
        // standard_conforming_strings on: \' closes the literal early.
        {"no backslash escapes", PGSQL8, [](auto& f) { f.standardStrings = true; }, 6,
         "Syntax error near Velmar 4\\''",
         "INSERT INTO velmar4_test (retezec) VALUES ('\\'Velmar 4\\'')"},
        {"16-bit integers", MSSQL7, [](auto& f) { f.int16 = true; }, 11, kNumberDiffers, "-13006"},
        {"real select refused", MSSQL7,
         [](auto& f) { Fails(f, "SELECT rcislo", "Invalid column name 'rcislo'."); }, 12,
         "Invalid column name 'rcislo'.", "SELECT rcislo FROM velmar4_test\r\n"},
        {"empty date result", PGSQL8, [](auto& f) { f.emptyResultFor = "SELECT datcas"; }, 13,
         kEmpty, "SELECT datcas FROM velmar4_test\r\n"},
        {"leap day shifted", MSSQL7, [](auto& f) { f.shiftLeapDay = true; }, 13, kDateDiffers,
         "2004-03-01 21:34:56"},
        {"empty date parts", MYSQL4, [](auto& f) { f.emptyResultFor = "EXTRACT"; }, 13, kEmpty,
         nullptr},
        {"TOP ignored", MSSQL7, [](auto& f) { f.ignoreLimit = true; }, 14,
         "Tabulka neobsahuje očekávaný počet řádků.",
         "SELECT TOP 3 ccislo FROM velmar4_test ORDER BY ccislo DESC\r\n"},
        {"LIMIT ignored", PGSQL8, [](auto& f) { f.ignoreLimit = true; }, 14,
         "Tabulka neobsahuje očekávaný počet řádků.",
         "SELECT ccislo FROM velmar4_test ORDER BY ccislo DESC LIMIT 3\r\n"},
        {"DESC ignored", MSSQL7, [](auto& f) { f.ignoreDesc = true; }, 14,
         "Tabulka neobsahuje očekávané hodnoty.", "1,2,3"},
        {"empty limited result", MYSQL4, [](auto& f) { f.emptyResultFor = "LIMIT 3"; }, 14, kEmpty,
         "SELECT ccislo FROM velmar4_test ORDER BY ccislo DESC LIMIT 3\r\n"},
        {"added column without default", MSSQL7, [](auto& f) { f.addColumnLeavesRowsEmpty = true; },
         15, kStringDiffers, ""},
        {"added column without default", MYSQL4, [](auto& f) { f.addColumnLeavesRowsEmpty = true; },
         15, kStringDiffers, ""},
        {"NOT NULL refused", PGSQL8,
         [](auto& f) { Fails(f, "SET NOT NULL", "column \"novy_sloupec\" contains null values"); },
         15, "column \"novy_sloupec\" contains null values",
         "ALTER TABLE velmar4_test ALTER COLUMN novy_sloupec SET NOT NULL"},
        {"transactions ignored", MSSQL7, [](auto& f) { f.ignoreTransactions = true; }, 16,
         "Příkaz rollback nevrátil zpět provedený příkaz.", "2"},
        {"commit loses the change", PGSQL8, [](auto& f) { f.commitDiscards = true; }, 16,
         "Příkaz commit neuložil provedené změny.", "1"},
        {"no tables listed", MSSQL7, [](auto& f) { f.emptyTableList = true; }, 17,
         "Databáze neobsahuje tabulku 'velmar4_test'", ""},
        {"no tables listed", PGSQL8, [](auto& f) { f.emptyTableList = true; }, 17,
         "Databáze neobsahuje tabulku 'velmar4_test'", ""},
        {"tables listed in capitals", MSSQL7, [](auto& f) { f.tableListInCapitals = true; }, 18,
         kSuccess, nullptr},
        {"tables listed in capitals", MYSQL4, [](auto& f) { f.tableListInCapitals = true; }, 18,
         kSuccess, nullptr},
        // Step 2 shrugs the same failure off.
        {"drop refused", MSSQL7,
         [](auto& f) { Fails(f, "DROP TABLE", "Cannot drop the table 'velmar4_test'."); }, 18,
         "Cannot drop the table 'velmar4_test'.", "DROP TABLE [dbo].[velmar4_test]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", kind " << int{c.kind});
        ScratchServer server(c.kind);
        Harness h(&server, c.kind);
        c.fault(server.faults);

        const RunLog run = h.Run();

        const bool failed = std::string(c.verdict) != kSuccess;
        EXPECT_EQ(run.starts, std::vector<std::int32_t>{18});
        EXPECT_EQ(run.failed, failed);
        EXPECT_EQ(run.verdict, W1250(c.verdict));
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), (LogEntry{c.step, run.verdict}));
        if (c.before) {
            ASSERT_GE(run.log.size(), 2u);
            EXPECT_EQ(run.log[run.log.size() - 2], (LogEntry{c.step, c.before}));
        }
        EXPECT_FALSE(server.InTransaction());
        // Step 18 did not run, so the table stays for the next run to drop.
        EXPECT_EQ(server.HasTable(), failed && c.step >= 5);

        server.faults = {};
        const RunLog next = h.Run();
        EXPECT_FALSE(next.failed) << Cp1250ToUtf8Display(next.verdict);
        EXPECT_EQ(next.verdict, W1250(kSuccess));
    }
}

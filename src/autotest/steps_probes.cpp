// LIMIT/TOP, adding a column, transactions and the table list.
#include <algorithm>

#include "autotest/dbtestthread.h"
#include "autotest/stepchecks.h"
#include "utils/cp1250.h"

namespace velmar {

// Probes what a server can do beyond storing a value: limit a sorted result, add a column to a
// table with rows, roll back and commit, and list its tables. Each check sets CurrentStep, logs
// its title and works on the existing kTestTable; a wrong result throws DbError, so the closing OK
// is logged only on success. The checks that insert rows delete them at the end, but a failure
// skips that DELETE. CheckTransactions runs TransactionSteps and, if it throws, RollBackAfter.
void TDbTestThread::CheckLimitTop(int Step, const std::string& Title, int RowCount, int Limit) {
    CurrentStep = Step;
    LogText(Title);
    for (int i = 1; i <= RowCount; ++i) {
        ExecSqlFmt("INSERT INTO %s (ccislo) VALUES (%d)", {kTestTable, std::int64_t{i}});
        CheckStop();
    }
    {
        auto query = NewQuery();
        std::vector<std::string> list;
        if (ServerKind == MSSQL7)
            query->SetSql(Format("SELECT TOP %d ccislo FROM %s ORDER BY ccislo DESC",
                                 {std::int64_t{Limit}, kTestTable}));
        else
            query->SetSql(Format("SELECT ccislo FROM %s ORDER BY ccislo DESC LIMIT %d",
                                 {kTestTable, std::int64_t{Limit}}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        const int expected = std::min(Limit, RowCount);
        if (query->RecordCount() != expected) Fail("Tabulka neobsahuje očekávaný počet řádků.");
        int counter = 0;
        while (!query->Eof()) {
            list.push_back(query->Fields(0).AsString());
            // The rows hold 1 to RowCount, so the highest Limit values are those above RowCount -
            // Limit: 10 rows with a limit of 3 must give 10, 9 and 8, each above 7. The row count
            // alone would also accept the lowest three. With 5 rows and a limit of 8 the threshold
            // is -3 and all 5 rows count.
            if (query->Fields(0).AsInteger() > RowCount - Limit) ++counter;
            query->Next();
            CheckStop();
        }
        LogText(CommaText(list));
        if (counter != expected) Fail("Tabulka neobsahuje očekávané hodnoty.");
    }
    ExecSqlFmt("DELETE FROM %s", {kTestTable});
    LogText(kOk);
}

// Adds a NOT NULL text column to a table that already holds a row and checks that this older row
// received the default. The column stays afterwards, so a second call with the same name on the
// same table fails in the ALTER.
void TDbTestThread::CheckAddColumn(int Step, const std::string& Title,
                                   const std::string& ColumnName, const std::string& DefaultValue) {
    // Logged ahead of the title, under the previous step's number.
    ExecSqlFmt("INSERT INTO %s (ccislo) VALUES (0)", {kTestTable});
    CurrentStep = Step;
    LogText(Title);
    const std::string escaped = EscapeString(DefaultValue);
    switch (ServerKind) {
        case MSSQL7:
            ExecSqlFmt("ALTER TABLE %s ADD %s varchar(32) NOT NULL DEFAULT '%s'",
                       {kTestTable, ColumnName, escaped});
            break;
        case MYSQL4:
            ExecSqlFmt("ALTER TABLE %s ADD COLUMN %s varchar (32) NOT NULL DEFAULT '%s'",
                       {kTestTable, ColumnName, escaped});
            break;
        case PGSQL8:
            // The column starts out nullable and is tightened step by step. The UPDATE has to come
            // before SET NOT NULL, which PostgreSQL refuses while a row holds NULL, and SET
            // DEFAULT cannot replace it, since that affects later inserts only.
            ExecSqlFmt("ALTER TABLE %s ADD COLUMN %s varchar (32)", {kTestTable, ColumnName});
            ExecSqlFmt("UPDATE %s SET %s='%s' WHERE %s IS NULL",
                       {kTestTable, ColumnName, escaped, ColumnName});
            ExecSqlFmt("ALTER TABLE %s ALTER COLUMN %s SET DEFAULT '%s'",
                       {kTestTable, ColumnName, escaped});
            ExecSqlFmt("ALTER TABLE %s ALTER COLUMN %s SET NOT NULL", {kTestTable, ColumnName});
            break;
        case UNKNOWN:
            break;
    }
    {
        auto query = NewQuery();
        query->SetSql(Format("SELECT %s FROM %s", {ColumnName, kTestTable}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        LogText(query->Fields(0).AsString());
        if (query->Fields(0).AsString() != DefaultValue)
            Fail("Přečtený řetězec nesouhlasí s originálem.");
    }
    ExecSqlFmt("DELETE FROM %s", {kTestTable});
    LogText(kOk);
}

void TDbTestThread::CheckTransactions(int Step, const std::string& Title) {
    CurrentStep = Step;
    LogText(Title);
    ExecSqlFmt("INSERT INTO %s (ccislo) VALUES (1)", {kTestTable});
    try {
        TransactionSteps();
    } catch (...) {
        RollBackAfter(std::current_exception());
        throw;
    }
    ExecSqlFmt("DELETE FROM %s", {kTestTable});
    LogText(kOk);
}

// Ends a transaction that a failure left open, and does nothing when the failure came outside one,
// such as a wrong value read after the rollback. failureInRollback_ holds the original exception
// only while RollbackTrans runs. Errors of the rollback itself are swallowed, so the caller's bare
// throw passes on the original failure.
void TDbTestThread::RollBackAfter(std::exception_ptr failure) {
    if (!Connection || !Connection->InTransaction()) return;
    failureInRollback_ = std::move(failure);
    try {
        Connection->RollbackTrans();
    } catch (...) {
        // The failure is the verdict.
    }
    failureInRollback_ = nullptr;
}

void TDbTestThread::TransactionSteps() {
    // Reads ccislo back and logs it; true when `value` is in some row (after a
    // rollback) or in every row (after a commit, `everyRow`).
    auto readBack = [this](int value, bool everyRow) {
        auto query = NewQuery();
        std::vector<std::string> list;
        query->SetSql(Format("SELECT ccislo FROM %s", {kTestTable}));
        LogText(query->SqlText());
        query->Open();
        // An empty table must fail here: with everyRow the answer starts as true and no row would
        // contradict it.
        RequireRow(*query);
        // Starts as the answer a row can still overturn: rows 3, 2, 3 checked for 3 in every row
        // turn it false at the second row, and it stays false.
        bool ok = everyRow;
        while (!query->Eof()) {
            list.push_back(query->Fields(0).AsString());
            // Once a row has settled the answer, the rest are only listed.
            if (ok == everyRow) ok = (query->Fields(0).AsInteger() == value);
            query->Next();
            CheckStop();
        }
        LogText(CommaText(list));
        return ok;
    };

    // CheckTransactions left the value 1 in the row. Each transaction writes a different number,
    // so the value read back tells what happened: 1 means the rollback worked, 2 that the update
    // survived it.
    Connection->BeginTrans();
    LogText("BEGIN TRANSACTION");
    ExecSqlFmt("UPDATE %s SET ccislo=2", {kTestTable});
    Connection->RollbackTrans();
    LogText("ROLLBACK TRANSACTION");
    if (!readBack(1, false)) Fail("Příkaz rollback nevrátil zpět provedený příkaz.");
    LogText("+OK.");

    Connection->BeginTrans();
    LogText("BEGIN TRANSACTION");
    ExecSqlFmt("UPDATE %s SET ccislo=3", {kTestTable});
    Connection->CommitTrans();
    LogText("COMMIT TRANSACTION");
    if (!readBack(3, true)) Fail("Příkaz commit neuložil provedené změny.");
}

void TDbTestThread::CheckTableList(int Step, const std::string& Title) {
    CurrentStep = Step;
    LogText(Title);
    {
        auto query = NewQuery();
        std::vector<std::string> list;
        switch (ServerKind) {
            case MSSQL7:
                query->SetSql("sp_tables NULL, NULL, NULL, \"'TABLE'\"");
                break;
            case PGSQL8:
                query->SetSql(
                    "SELECT tablename as TABLE_NAME FROM pg_catalog.pg_tables WHERE "
                    "schemaname='public'");
                break;
            case MYSQL4:
                query->SetSql("SHOW TABLES");
                break;
            case UNKNOWN:
                break;
        }
        LogText(query->SqlText());
        query->Open();
        bool found = false;
        while (!query->Eof()) {
            // The result of sp_tables has the qualifier and the owner ahead of the table name, so
            // the name is fetched by column name; the other two listings have it first.
            const std::string name = ServerKind == MSSQL7
                                         ? query->FieldByName("TABLE_NAME").AsVariantText()
                                         : query->Fields(0).AsString();
            list.push_back(name);
            // Case is ignored because PostgreSQL folds unquoted names to lower case. The loop goes
            // on after a match so that the log shows the whole list.
            if (!found) found = EqualsIgnoringAsciiCase(name, kTestTable);
            query->Next();
            CheckStop();
        }
        LogText(CommaText(list));
        if (!found) throw DbError(Format(W1250("Databáze neobsahuje tabulku '%s'"), {kTestTable}));
    }
    LogText(kOkSpaced);
}

}  // namespace velmar

// Setting the character set, dropping, probing InnoDB and creating the
// scratch table.
#include "autotest/dbtestthread.h"
#include "utils/cp1250.h"

namespace velmar {

// Prepares the session and the scratch table: sets MySQL's character set, drops a table, makes
// sure MySQL offers InnoDB and creates the table that the other steps fill. DropTestTable can
// clear a leftover that would make CreateTestTable fail, and CheckInnoDb belongs before
// CreateTestTable, whose MySQL statement asks for that engine. In SetCodePage UseCp1250 wins over
// UseUtf8, and with neither the session keeps its character set; servers other than MySQL get no
// statement there.
void TDbTestThread::SetCodePage(int Step, const std::string& Title) {
    if (ServerKind == MYSQL4) {
        CurrentStep = Step;
        LogText(Title);
        if (UseCp1250)
            ExecSql("SET NAMES cp1250");
        else if (UseUtf8)
            ExecSql("SET NAMES utf8");
    }
    LogText(kCrLf);
}

void TDbTestThread::DropTestTable(int Step, const std::string& Title, const std::string& table,
                                  bool Strict) {
    CurrentStep = Step;
    LogText(Title);
    try {
        if (ServerKind == MSSQL7)
            ExecSqlFmt("DROP TABLE [dbo].[%s]", {table});
        else
            ExecSqlFmt("DROP TABLE %s", {table});
    } catch (const EAbort&) {
        // Passed on even when Strict is off; the catch-all below would swallow it and the run
        // would go on.
        throw;
    } catch (...) {
        // With Strict off a failed DROP counts as success and the OK is still logged, since the
        // table may simply not exist.
        if (Strict) throw;
    }
    LogText(kOkSpaced);
}

void TDbTestThread::CheckInnoDb(int Step, const std::string& Title) {
    if (ServerKind != MYSQL4) return;
    CurrentStep = Step;
    LogText(Title);
    bool supported = false;
    bool anyRow = false;
    {
        auto query = NewQuery();
        query->SetSql("SHOW VARIABLES LIKE \"have_innodb\"");
        LogText(query->SqlText());
        query->Open();
        while (!query->Eof()) {
            // Set by a row whatever its value: have_innodb=NO is a final answer, and only an empty
            // result leads on to SHOW ENGINES.
            anyRow = true;
            const std::string name = query->Fields(0).AsString();
            const std::string value = query->Fields(1).AsString();
            LogText(name + "=" + value);
            if (EqualsIgnoringAsciiCase(name, "have_innodb") &&
                AsciiUpper(value).find("YES") != std::string::npos)
                supported = true;
            query->Next();
        }
    }
    // MySQL 5.6 and later and every MariaDB 10 have no have_innodb variable;
    // their engine list tells instead.
    if (!anyRow) {
        auto query = NewQuery();
        query->SetSql("SHOW ENGINES");
        LogText(query->SqlText());
        query->Open();
        while (!query->Eof()) {
            if (EqualsIgnoringAsciiCase(query->Fields(0).AsString(), "InnoDB")) {
                const std::string support = query->FieldByName("Support").AsString();
                LogText("InnoDB=" + support);
                const std::string upper = AsciiUpper(support);
                // DEFAULT marks the engine that new tables get, so it counts as supported too.
                if (upper == "YES" || upper == "DEFAULT") supported = true;
            }
            query->Next();
        }
    }
    // Depending on its SQL mode, MySQL may replace an unavailable engine with another and only
    // warn. On an engine without transactions the rollback in TransactionSteps would then undo
    // nothing.
    if (!supported) throw DbError(W1250("Databáze nepodporuje požadovaný typ databáze."));
    LogText(kOkSpaced);
}

void TDbTestThread::CreateTestTable(int Step, const std::string& Title, const std::string& table) {
    CurrentStep = Step;
    LogText(Title);
    // Every column is NOT NULL with a default, so the steps can insert a row by naming a single
    // column.
    switch (ServerKind) {
        case MSSQL7:
            ExecSqlFmt(
                "CREATE TABLE [dbo].[%s] ([retezec] [varchar] (255) NOT NULL DEFAULT '', [ccislo] "
                "[int] NOT NULL DEFAULT 0,[rcislo] [float] NOT NULL DEFAULT 0,[datcas] [datetime] "
                "NOT "
                "NULL DEFAULT GETDATE())",
                {table});
            break;
        case PGSQL8:
            ExecSqlFmt(
                "CREATE TABLE %s (retezec varchar (255) NOT NULL DEFAULT '', ccislo int NOT NULL "
                "DEFAULT 0,rcislo float NOT NULL DEFAULT 0,datcas timestamp NOT NULL DEFAULT "
                "now())",
                {table});
            break;
        case MYSQL4:
            ExecSqlFmt(
                "CREATE TABLE %s (retezec varchar (255) NOT NULL DEFAULT '', ccislo int NOT NULL "
                "DEFAULT 0,rcislo float NOT NULL DEFAULT 0,datcas datetime NOT NULL DEFAULT "
                "'1900-01-01 00:00:00') ENGINE = INNODB",
                {table});
            break;
        case UNKNOWN:
            break;
    }
    LogText(kOkSpaced);
}

}  // namespace velmar

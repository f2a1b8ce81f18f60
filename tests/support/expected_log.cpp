/*
 * Builds the expected log of one run by appending step and text pairs, in order, to a local
 * vector, and returns it. Three flags taken from the server kind pick the SQL dialect wherever the
 * servers differ. The order of the appends is the order of the log, so moving a line changes what
 * a comparison expects. Steps 5 to 11 take their numbers from a running counter, the others from
 * literals.
 */
#include "support/expected_log.h"

namespace velmar::testing {

// The two encoding flags matter only for MySQL, where useCp1250 is tested first and wins if both
// are set; leftoverStep matters only for the other servers.
std::vector<LogEntry> ExpectedSuccessLog(ServerKind kind, bool useCp1250, bool useUtf8,
                                         std::int32_t leftoverStep) {
    const bool mysql = kind == MYSQL4;
    const bool pg = kind == PGSQL8;
    const bool mssql = kind == MSSQL7;
    // The line break is part of an entry's text, and LogEntry compares texts exactly, so an entry
    // with it differs from the same one without it.
    const std::string crlf = "\r\n";
    const std::string table = "velmar4_test";
    std::vector<LogEntry> log;
    auto add = [&](std::int32_t step, std::string text) { log.push_back({step, std::move(text)}); };

    // 1
    if (mysql) {
        // With neither encoding flag set, the title is followed directly by the blank entry, with
        // no SET NAMES between them.
        add(1, "### Nastavení kódové stránky pro komunikaci");
        if (useCp1250)
            add(1, "SET NAMES cp1250");
        else if (useUtf8)
            add(1, "SET NAMES utf8");
        add(1, crlf);
    } else {
        // Without a code page to set, step 1 leaves only a blank entry, which still carries the
        // old number: 0 on a first run, 18 after a complete one.
        add(leftoverStep, crlf);
    }
    // 2
    add(2, "### Vymazání zkušební tabulky");
    // On SQL Server only the DROP and CREATE texts use the bracketed dbo name; the other
    // statements use the plain name on every server.
    add(2, mssql ? "DROP TABLE [dbo].[velmar4_test]" : "DROP TABLE velmar4_test");
    // Steps 2 to 4, 17 and 18 write "+ OK." with a space, steps 5 to 16 write "+OK." without one.
    // The comparison is exact, so the two must not be unified.
    add(2, "+ OK." + crlf);
    // 3: MariaDB has no have_innodb; its engine list answers instead.
    if (mysql) {
        // Other servers have no entry numbered 3: their log goes from 2 straight to 4.
        add(3, "### Test, zda databáze podporuje typ InnoDB");
        add(3, "SHOW VARIABLES LIKE \"have_innodb\"" + crlf);
        add(3, "SHOW ENGINES" + crlf);
        add(3, "InnoDB=DEFAULT");
        add(3, "+ OK." + crlf);
    }
    // 4
    add(4, "### Vytvoření zkušební tabulky");
    if (mssql)
        add(4,
            "CREATE TABLE [dbo].[velmar4_test] ([retezec] [varchar] (255) NOT NULL DEFAULT '', "
            "[ccislo] [int] NOT NULL DEFAULT 0,[rcislo] [float] NOT NULL DEFAULT 0,[datcas] "
            "[datetime] NOT NULL DEFAULT GETDATE())");
    else if (mysql)
        add(4,
            "CREATE TABLE velmar4_test (retezec varchar (255) NOT NULL DEFAULT '', ccislo int NOT "
            "NULL DEFAULT 0,rcislo float NOT NULL DEFAULT 0,datcas datetime NOT NULL DEFAULT "
            "'1900-01-01 00:00:00') ENGINE = INNODB");
    else
        add(4,
            "CREATE TABLE velmar4_test (retezec varchar (255) NOT NULL DEFAULT '', ccislo int NOT "
            "NULL DEFAULT 0,rcislo float NOT NULL DEFAULT 0,datcas timestamp NOT NULL DEFAULT "
            "now())");
    add(4, "+ OK." + crlf);
    // 5-9
    const struct {
        const char* title;
        // The value is the text expected back from the SELECT; the literal is the same text
        // escaped for use between the quotes of a statement.
        std::string value, literal;
    } strings[] = {
        {"### Zápis a čtení ASCII řetězce", "Velmar 4", "Velmar 4"},
        {"### Zápis a čtení řetězce obsahující apostrof", "'Velmar 4'", "\\'Velmar 4\\'"},
        {"### Zápis a čtení řetězce obsahující uvozovky", "\"Velmar 4\"", "\"Velmar 4\""},
        {"### Zápis a čtení řetězce obsahující zpětná lomítka", "\\V\\e\\l\\m\\a\\r\\4\\n\\0",
         "\\\\V\\\\e\\\\l\\\\m\\\\a\\\\r\\\\4\\\\n\\\\0"},
        {"### Zápis a čtení řetězce obsahující znaky s diakritikou",
         "ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž", "ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž"},
    };
    // SQL Server doubles the apostrophe and leaves backslashes alone.
    const std::string mssqlLiterals[] = {"Velmar 4", "''Velmar 4''", "\"Velmar 4\"",
                                         "\\V\\e\\l\\m\\a\\r\\4\\n\\0",
                                         "ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž"};
    // The five strings take steps 5 to 9 and the two integers 10 and 11. Adding a row to either
    // table shifts the numbers after it, while step 12 and later are fixed.
    std::int32_t step = 5;
    for (const auto& s : strings) {
        // The step doubles as an index, so mssqlLiterals must keep the order and length of the
        // table above. At step 6 the index is 1: SQL Server gets '''Velmar 4''' with its outer
        // quotes, the others '\'Velmar 4\''.
        const std::string literal = mssql ? mssqlLiterals[step - 5] : s.literal;
        add(step, s.title);
        add(step, "INSERT INTO velmar4_test (retezec) VALUES ('" + literal + "')");
        add(step, "SELECT retezec FROM velmar4_test" + crlf);
        add(step, s.value);
        // The condition repeats the escaped literal of the INSERT, so it matches the row just
        // written and leaves the table empty for the next step.
        add(step, "DELETE FROM velmar4_test WHERE retezec='" + literal + "'");
        add(step, "+OK." + crlf);
        ++step;
    }
    // 10, 11
    for (const auto& [title, value] :
         {std::pair<const char*, const char*>{"### Zápis celočíselné hodnoty", "1234"},
          {"### Zápis celočíselné 32-bitové hodnoty", "-1424831182"}}) {
        add(step, title);
        add(step, std::string("INSERT INTO velmar4_test (ccislo) VALUES (") + value + ")");
        add(step, "SELECT ccislo FROM velmar4_test" + crlf);
        add(step, value);
        add(step, std::string("DELETE FROM velmar4_test WHERE ccislo=") + value);
        add(step, "+OK." + crlf);
        ++step;
    }
    // 12
    add(12, "### Zápis reálných čísel");
    add(12, "INSERT INTO velmar4_test (rcislo) VALUES (12.3456)");
    add(12, "SELECT rcislo FROM velmar4_test" + crlf);
    add(12, "12.3456");
    // From here on the deletes have no condition. A MySQL float column has single precision, so
    // comparing it with 12.3456 would not find the row.
    add(12, "DELETE FROM velmar4_test");
    add(12, "+OK." + crlf);
    // 13
    add(13, "### Zápis data a času");
    // The braces are the ODBC timestamp escape, which the driver turns into its server's own
    // syntax, so one text serves all servers.
    add(13, "INSERT INTO velmar4_test (datcas) VALUES ({ts '2004-02-29 21:34:56'})");
    add(13, "SELECT datcas FROM velmar4_test" + crlf);
    add(13, "2004-02-29 21:34:56");
    if (mssql)
        add(13,
            "SELECT year(datcas) as yr, month(datcas) as mo, day(datcas) as dy, "
            "DATEPART(hh,datcas) as hr, DATEPART(mi,datcas) as mi, DATEPART(ss, datcas) as se "
            "FROM velmar4_test" +
                crlf);
    else
        add(13,
            "SELECT EXTRACT(year FROM datcas) as yr, EXTRACT(month FROM datcas) as mo, EXTRACT(day "
            "FROM datcas) as dy, EXTRACT(hour FROM datcas) as hr, EXTRACT(minute FROM datcas) as "
            "mi, "
            "EXTRACT(second FROM datcas) as se FROM velmar4_test" +
                crlf);
    // The parts are plain numbers without padding: month 02 of the timestamp appears here as 2.
    add(13, "yr=2004,mo=2,dy=29,hr=21,mi=34,se=56");
    add(13, "DELETE FROM velmar4_test");
    add(13, "+OK." + crlf);
    // 14
    add(14, "### Zkouška funkce LIMIT/TOP");
    for (int i = 1; i <= 10; ++i)
        add(14, "INSERT INTO velmar4_test (ccislo) VALUES (" + std::to_string(i) + ")");
    // The + binds tighter than the ?:, so each branch has to add its own line break.
    add(14, mssql ? "SELECT TOP 3 ccislo FROM velmar4_test ORDER BY ccislo DESC" + crlf
                  : "SELECT ccislo FROM velmar4_test ORDER BY ccislo DESC LIMIT 3" + crlf);
    // This is numeric order; sorted as text, the top three would be 9, 8 and 7.
    add(14, "10,9,8");
    add(14, "DELETE FROM velmar4_test");
    add(14, "+OK." + crlf);
    // 15: the insert comes before the title, under step 14.
    add(14, "INSERT INTO velmar4_test (ccislo) VALUES (0)");
    add(15, "### Vložení nového sloupce do tabulky");
    if (mssql) {
        add(15, "ALTER TABLE velmar4_test ADD novy_sloupec varchar(32) NOT NULL DEFAULT 'abcd'");
    } else if (pg) {
        add(15, "ALTER TABLE velmar4_test ADD COLUMN novy_sloupec varchar (32)");
        // The row inserted before the ALTER has a null in the new column, so it must be filled
        // before SET NOT NULL, which fails while a null remains. The new default affects only
        // later inserts.
        add(15, "UPDATE velmar4_test SET novy_sloupec='abcd' WHERE novy_sloupec IS NULL");
        add(15, "ALTER TABLE velmar4_test ALTER COLUMN novy_sloupec SET DEFAULT 'abcd'");
        add(15, "ALTER TABLE velmar4_test ALTER COLUMN novy_sloupec SET NOT NULL");
    } else {
        add(15,
            "ALTER TABLE velmar4_test ADD COLUMN novy_sloupec varchar (32) NOT NULL DEFAULT "
            "'abcd'");
    }
    add(15, "SELECT novy_sloupec FROM velmar4_test" + crlf);
    add(15, "abcd");
    add(15, "DELETE FROM velmar4_test");
    add(15, "+OK." + crlf);
    // 16
    add(16, "### Transakce");
    add(16, "INSERT INTO velmar4_test (ccislo) VALUES (1)");
    add(16, "BEGIN TRANSACTION");
    add(16, "UPDATE velmar4_test SET ccislo=2");
    add(16, "ROLLBACK TRANSACTION");
    add(16, "SELECT ccislo FROM velmar4_test" + crlf);
    add(16, "1");
    // No line break here, because the step goes on with the commit half. The rollback must give
    // back 1, the commit must keep 3.
    add(16, "+OK.");
    add(16, "BEGIN TRANSACTION");
    add(16, "UPDATE velmar4_test SET ccislo=3");
    add(16, "COMMIT TRANSACTION");
    add(16, "SELECT ccislo FROM velmar4_test" + crlf);
    add(16, "3");
    add(16, "DELETE FROM velmar4_test");
    add(16, "+OK." + crlf);
    // 17
    add(17, "### Čtení seznamu tabulek v databázi");
    if (mssql)
        add(17, "sp_tables NULL, NULL, NULL, \"'TABLE'\"" + crlf);
    else if (mysql)
        add(17, "SHOW TABLES" + crlf);
    else
        add(17,
            "SELECT tablename as TABLE_NAME FROM pg_catalog.pg_tables WHERE schemaname='public'" +
                crlf);
    // The expected list is the test table alone.
    add(17, table);
    add(17, "+ OK." + crlf);
    // 18
    add(18, "### Vymazání zkušební tabulky");
    add(18, mssql ? "DROP TABLE [dbo].[velmar4_test]" : "DROP TABLE velmar4_test");
    add(18, "+ OK." + crlf);
    // This last entry has no line break and still carries step 18.
    add(18, "Tato databáze splňuje požadavky na instalaci programu Velmar 4.");
    return log;
}

}  // namespace velmar::testing

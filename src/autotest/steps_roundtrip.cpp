// Writing texts, numbers and a timestamp into the scratch table and reading
// them back.
#include <cmath>

#include "autotest/dbtestthread.h"
#include "autotest/stepchecks.h"
#include "utils/cp1250.h"
#include "utils/regional.h"

namespace velmar {

// Writes one value into the scratch table, reads it back and compares it with the original, for a
// string, an integer, a float and a timestamp. The checks look at the first row of a SELECT
// without WHERE or ORDER BY, so the table must be empty when they start; each deletes its row at
// the end, but a mismatch throws before that. Strings and integers must match exactly, while
// floats and timestamps have a small tolerance.
void TDbTestThread::CheckStringRoundTrip(int Step, const std::string& Title,
                                         const std::string& Value) {
    CurrentStep = Step;
    LogText(Title);
    ExecSqlFmt("INSERT INTO %s (retezec) VALUES ('%s')", {kTestTable, EscapeString(Value)});
    {
        auto query = NewQuery();
        query->SetSql(Format("SELECT retezec FROM %s", {kTestTable}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        const std::string read = FromDbText(query->Fields(0).AsString());
        LogText(read);
        if (read != Value) Fail("Přečtený řetězec nesouhlasí s originálem.");
    }
    ExecSqlFmt("DELETE FROM %s WHERE retezec='%s'", {kTestTable, EscapeString(Value)});
    LogText(kOk);
}

void TDbTestThread::CheckIntegerRoundTrip(int Step, const std::string& Title, std::int32_t Value) {
    CurrentStep = Step;
    LogText(Title);
    ExecSqlFmt("INSERT INTO %s (ccislo) VALUES (%d)", {kTestTable, std::int64_t{Value}});
    {
        auto query = NewQuery();
        query->SetSql(Format("SELECT ccislo FROM %s", {kTestTable}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        const std::int32_t read = query->Fields(0).AsInteger();
        LogText(std::to_string(read));
        if (read != Value) Fail("Přečtené číslo nesouhlasí s originálem.");
    }
    ExecSqlFmt("DELETE FROM %s WHERE ccislo=%d", {kTestTable, std::int64_t{Value}});
    LogText(kOk);
}

void TDbTestThread::CheckFloatRoundTrip(int Step, const std::string& Title, float Value) {
    CurrentStep = Step;
    LogText(Title);
    // SQL wants a full stop whatever the user's decimal separator is.
    const std::string literal = ChangeDecimalSeparator(FormatFixed(Value, 4), '.');
    ExecSqlFmt("INSERT INTO %s (rcislo) VALUES (%s)", {kTestTable, literal});
    {
        auto query = NewQuery();
        query->SetSql(Format("SELECT rcislo FROM %s", {kTestTable}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        const double read = query->Fields(0).AsFloat();
        LogText(FormatFixed(read, 4));
        // Only four decimals were sent, and MySQL's float column is single precision, so equality
        // would be too strict. A Value of 3.14159 goes out as 3.1416 and comes back about 0.0003 %
        // off, well within the 0.1 % allowed. Value must be large enough to survive the rounding:
        // 0.00004 is sent as 0.0000 and reads as 100 % off.
        const double percent = std::fabs(read - Value) / Value * 100.0;
        // A NaN compares false, so "not comparable" fails too.
        if (!(percent <= 0.1)) Fail("Přečtené číslo nesouhlasí s originálem.");
    }
    // Has no WHERE on the value, unlike the string and integer checks, because a stored float need
    // not equal its decimal literal.
    ExecSqlFmt("DELETE FROM %s", {kTestTable});
    LogText(kOk);
}

void TDbTestThread::CheckDateTimeRoundTrip(int Step, const std::string& Title, std::uint16_t Day,
                                           std::uint16_t Month, std::uint16_t Year,
                                           std::uint16_t Hour, std::uint16_t Minute,
                                           std::uint16_t Second) {
    CurrentStep = Step;
    LogText(Title);
    const double value = EncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0);
    // The {ts '...'} form is ODBC's timestamp escape, which the driver translates for its server,
    // so one statement serves every dialect. The date is already part of the pattern; only the
    // table name is left to fill in.
    const std::string pattern =
        "INSERT INTO %s (datcas) VALUES ({ts '" + FormatDateTime(value) + "'})";
    ExecSqlFmt(pattern, {kTestTable});
    {
        auto query = NewQuery();
        std::vector<std::string> list;
        query->SetSql(Format("SELECT datcas FROM %s", {kTestTable}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        LogText(FormatDateTime(query->Fields(0).AsDateTime()));
        // The values count days, so the difference times 24 * 3600 is in seconds: half a second is
        // about 0.0000058 days, gives 0.5 and passes. Rounding alone could make an exact
        // comparison fail.
        if (std::fabs(query->Fields(0).AsDateTime() - value) * 24 * 3600 >= 1)
            Fail("Přečtené datum nesouhlasí s originálem.");
        query->Close();

        // The first comparison went out and back through the same driver, so an error made both
        // ways, such as a swapped day and month, would cancel out. Here the server takes the
        // stored value apart itself. SQL Server has no EXTRACT; both forms share their aliases
        // because the fields are looked up by name below.
        if (ServerKind == MSSQL7)
            query->SetSql(Format(
                "SELECT year(datcas) as yr, month(datcas) as mo, day(datcas) as dy, "
                "DATEPART(hh,datcas) as hr, DATEPART(mi,datcas) as mi, DATEPART(ss, datcas) as se "
                "FROM %s",
                {kTestTable}));
        else
            query->SetSql(Format(
                "SELECT EXTRACT(year FROM datcas) as yr, EXTRACT(month FROM datcas) as mo, "
                "EXTRACT(day FROM datcas) as dy, EXTRACT(hour FROM datcas) as hr, EXTRACT(minute "
                "FROM datcas) as mi, EXTRACT(second FROM datcas) as se FROM %s",
                {kTestTable}));
        LogText(query->SqlText());
        query->Open();
        RequireRow(*query);
        for (int i = 0; i < query->FieldCount(); ++i)
            list.push_back(query->FieldName(i) + "=" +
                           std::to_string(query->Fields(i).AsInteger()));
        LogText(CommaText(list));
        // Each component by its own value as the database typed it: a second
        // of 56.5 is not 56.
        const std::pair<const char*, std::uint16_t> expected[] = {
            {"yr", Year}, {"mo", Month}, {"dy", Day}, {"hr", Hour}, {"mi", Minute}, {"se", Second}};
        for (const auto& [name, want] : expected)
            if (query->FieldByName(name).AsFloat() != static_cast<double>(want))
                Fail("Přečtené datum nesouhlasí s originálem.");
    }
    ExecSqlFmt("DELETE FROM %s", {kTestTable});
    LogText(kOk);
}

}  // namespace velmar

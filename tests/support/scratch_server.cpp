/*
 * Plays a database server that holds one table in memory, table_. Execute and Select hand the
 * statement to FakeConnection, then to Prepare, which runs the test's hook and may raise the
 * chosen error. The text is then compared with fixed statements and regular expressions, and one
 * that fits none of them throws DbError. A value comes in through Literal, which parses the SQL
 * text, and Store, which fits it to its column; Read gives text back on selects. Store and Read
 * are also where the data faults bend values. BeginTrans copies table_ to snapshot_, from which a
 * rollback restores it.
 */
#include "support/scratch_server.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>

#include "autotest/runlock.h"
#include "utils/regional.h"
#include "utils/text.h"

namespace velmar::testing {

namespace {

// The one name that Require accepts; names in otherTables appear in the table list but cannot be
// queried. The statements below spell the name out again, so a change has to be made in all of
// them.
constexpr const char* kScratch = "velmar4_test";

// Being noreturn, it lets ColumnIndex and Store end on a call to it without returning a value. The
// SQLSTATE is empty except where Prepare passes the one from the faults.
[[noreturn]] void Fail(const std::string& message, const std::string& sqlState = {}) {
    throw DbError(message, sqlState);
}

// The create statements exactly as each dialect sends them.
std::string CreateStatement(ServerKind dialect) {
    // Execute compares the whole text with this, so even a blank counts: "DEFAULT 0,[rcislo]" has
    // none after the comma.
    switch (dialect) {
        case MSSQL7:
            return "CREATE TABLE [dbo].[velmar4_test] ([retezec] [varchar] (255) NOT NULL DEFAULT "
                   "'', [ccislo] [int] NOT NULL DEFAULT 0,[rcislo] [float] NOT NULL DEFAULT "
                   "0,[datcas] [datetime] NOT NULL DEFAULT GETDATE())";
        case PGSQL8:
            return "CREATE TABLE velmar4_test (retezec varchar (255) NOT NULL DEFAULT '', ccislo "
                   "int NOT NULL DEFAULT 0,rcislo float NOT NULL DEFAULT 0,datcas timestamp NOT "
                   "NULL DEFAULT now())";
        case MYSQL4:
            return "CREATE TABLE velmar4_test (retezec varchar (255) NOT NULL DEFAULT '', ccislo "
                   "int NOT NULL DEFAULT 0,rcislo float NOT NULL DEFAULT 0,datcas datetime NOT "
                   "NULL DEFAULT '1900-01-01 00:00:00') ENGINE = INNODB";
        case UNKNOWN:
            break;
    }
    // UNKNOWN has no create statement. Execute checks for that kind before comparing, or an empty
    // statement would pass for this empty text and create the table.
    return {};
}

// Select uses this only to recognise the query; it works the parts out from datcas itself and
// names the result columns by hand, so the aliases here and the names there must stay the same.
std::string DatePartsStatement(ServerKind dialect) {
    if (dialect == MSSQL7)
        return "SELECT year(datcas) as yr, month(datcas) as mo, day(datcas) as dy, "
               "DATEPART(hh,datcas) as hr, DATEPART(mi,datcas) as mi, DATEPART(ss, datcas) as se "
               "FROM velmar4_test";
    return "SELECT EXTRACT(year FROM datcas) as yr, EXTRACT(month FROM datcas) as mo, "
           "EXTRACT(day FROM datcas) as dy, EXTRACT(hour FROM datcas) as hr, EXTRACT(minute FROM "
           "datcas) as mi, EXTRACT(second FROM datcas) as se FROM velmar4_test";
}

// Is matches these against the whole statement, so a trailing semicolon or a doubled blank makes
// it unknown. Where a pattern ends in (.*), trailing text becomes part of the literal instead, and
// Literal rejects it.
const std::regex kDropMs(R"(DROP TABLE \[dbo\]\.\[(\w+)\])");
const std::regex kDrop(R"(DROP TABLE (\w+))");
// The last group is greedy and runs to the final bracket, so VALUES ('a)b') yields 'a)b' with its
// quotes.
const std::regex kInsert(R"(INSERT INTO (\w+) \((\w+)\) VALUES \((.*)\))");
const std::regex kSelect(R"(SELECT (\w+) FROM (\w+))");
const std::regex kTop(R"(SELECT TOP (\d+) (\w+) FROM (\w+) ORDER BY (\w+) DESC)");
const std::regex kLimit(R"(SELECT (\w+) FROM (\w+) ORDER BY (\w+) DESC LIMIT (\d+))");
const std::regex kDelete(R"(DELETE FROM (\w+)(?: WHERE (\w+)=(.*))?)");
// The value is matched lazily so that a closing WHERE ... IS NULL goes to the optional group. A
// greedy match would swallow it into the literal and turn the update into one of all rows.
const std::regex kUpdate(R"(UPDATE (\w+) SET (\w+)=(.*?)(?: WHERE (\w+) IS NULL)?)");
const std::regex kAddMs(R"(ALTER TABLE (\w+) ADD (\w+) varchar\((\d+)\) NOT NULL DEFAULT (.*))");
const std::regex kAddMy(
    R"(ALTER TABLE (\w+) ADD COLUMN (\w+) varchar \((\d+)\) NOT NULL DEFAULT (.*))");
const std::regex kAddPg(R"(ALTER TABLE (\w+) ADD COLUMN (\w+) varchar \((\d+)\))");
const std::regex kSetDefault(R"(ALTER TABLE (\w+) ALTER COLUMN (\w+) SET DEFAULT (.*))");
const std::regex kSetNotNull(R"(ALTER TABLE (\w+) ALTER COLUMN (\w+) SET NOT NULL)");
const std::regex kInteger(R"(-?\d+)");
const std::regex kReal(R"(-?\d+\.\d+)");

// The groups in m point into sql, so they are good only as long as that string lives unchanged.
bool Is(const std::string& sql, const std::regex& re, std::smatch& m) {
    return std::regex_match(sql, m, re);
}

std::vector<std::string> Strings(std::initializer_list<const char*> items) {
    return {items.begin(), items.end()};
}

}  // namespace

// The hook runs before the fault check, so it can still switch failOn on or off for this very
// statement. An empty failOn has to be ruled out first, because find would report it in every
// text.
void ScratchServer::Prepare(const std::string& sql) {
    if (beforeStatement) beforeStatement(sql);
    if (!faults.failOn.empty() && sql.find(faults.failOn) != std::string::npos)
        Fail(faults.failMessage, faults.failSqlState);
}

// Checks the name and the presence of the table before handing out a reference, which holds until
// table_ is dropped or replaced by the snapshot.
ScratchServer::Table& ScratchServer::Require(const std::string& name) {
    if (name != kScratch || !table_) Fail("Table '" + name + "' does not exist.");
    return *table_;
}

size_t ScratchServer::ColumnIndex(const Table& t, const std::string& name) const {
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name == name) return i;
    Fail("Invalid column name '" + name + "'.");
}

// One literal making up all of the text: a string in the dialect's quoting,
// an integer, a real number or an ODBC timestamp escape.
Field ScratchServer::Literal(std::string_view text) const {
    // sscanf below needs a terminating null, which a string_view does not promise.
    const std::string s(text);
    std::smatch m;
    // Both patterns must cover the whole text, so 1.5 is no integer, and forms such as .5 or 1e5
    // match neither and end as syntax errors below.
    if (std::regex_match(s, m, kInteger)) return Field::Integer(std::stoll(s));
    if (std::regex_match(s, m, kReal)) return Field::Float(std::stod(s));
    if (s.starts_with("{ts '") && s.ends_with("'}")) {
        int y, mo, d, h, mi, sec;
        // The count of six proves that the numbers were read but says nothing about what follows
        // them; the closing quote and brace are covered by the ends_with check above.
        if (std::sscanf(s.c_str(), "{ts '%4d-%2d-%2d %2d:%2d:%2d'}", &y, &mo, &d, &h, &mi, &sec) !=
            6)
            Fail("Invalid timestamp " + s);
        return Field::DateTime(EncodeDateTime(y, mo, d, h, mi, sec));
    }
    if (s.empty() || s[0] != '\'') Fail("Syntax error near " + s);
    // Decides how 'a\'b' reads. With escapes it is the text a'b; without them the backslash is an
    // ordinary character, the quote after it closes the string, and the remaining b' is reported
    // as a syntax error.
    const bool backslashEscapes = dialect != MSSQL7 && !faults.standardStrings;
    std::string out;
    size_t i = 1;
    for (;;) {
        if (i >= s.size()) Fail("Unclosed quotation mark in " + s);
        const char ch = s[i++];
        if (ch == '\'') {
            // A doubled quote stands for one quote in each dialect: 'it''s' gives it's.
            if (i < s.size() && s[i] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            break;
        }
        if (ch == '\\' && backslashEscapes) {
            if (i >= s.size()) Fail("Unclosed quotation mark in " + s);
            const char e = s[i++];
            out += e == 'n' ? '\n' : e == '0' ? '\0' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            continue;
        }
        out += ch;
    }
    // Text after the closing quote means that a quote inside the value was not escaped, so such a
    // mistake in a step fails here instead of storing a shortened value.
    if (i != s.size()) Fail("Syntax error near " + s.substr(i));
    return Field::Text(out);
}

// Accepts a literal of the column's own type, and an integer for a float column; other pairings
// throw, with no conversion from text. INSERT, UPDATE, DELETE and SET DEFAULT all pass through
// here, so the storage faults act on each of them alike.
Field ScratchServer::Store(const Column& column, const Field& literal) const {
    const FieldType t = literal.Type();
    switch (column.type) {
        case FieldType::Text:
            if (t == FieldType::Text) return literal;
            break;
        case FieldType::Integer:
            if (t == FieldType::Integer) {
                std::int64_t v = literal.AsInteger();
                // Keeps the low 16 bits with their sign: 70000 becomes 4464 and 32768 becomes
                // -32768.
                if (faults.int16) v = static_cast<std::int16_t>(v);
                return Field::Integer(v);
            }
            break;
        case FieldType::Float:
            if (t == FieldType::Integer || t == FieldType::Float)
                return Field::Float(literal.AsFloat());
            break;
        case FieldType::DateTime:
            if (t == FieldType::DateTime) {
                double v = literal.AsDateTime();
                const DateTimeParts p = DecodeDateTime(v);
                // One unit is one day, so the time of day survives the shift.
                if (faults.shiftLeapDay && p.month == 2 && p.day == 29) v += 1;
                return Field::DateTime(v);
            }
            break;
        case FieldType::Null:
            break;
    }
    Fail("Conversion failed for column " + column.name);
}

// Works on a copy on the way out, so table_ keeps the true text and ColumnValues still shows it.
// Text already as wide as its column is not cut.
Field ScratchServer::Read(const Column& column, const Field& stored) const {
    if (stored.Type() != FieldType::Text) return stored;
    std::string text = stored.AsString();
    if (faults.foldCase) text = AsciiUpper(text);
    if (faults.padText && text.size() < column.width) text.resize(column.width, ' ');
    return Field::Text(text);
}

// nameAt is the column that takes the table name. Only the five-column answer of sp_tables has
// more than three columns and gets the others filled; its REMARKS stay null.
ResultSet ScratchServer::TableList(const std::vector<std::string>& columns, size_t nameAt) const {
    std::vector<std::string> names = otherTables;
    if (table_) names.push_back(kScratch);
    std::sort(names.begin(), names.end());
    if (faults.emptyTableList) names.clear();
    ResultSet r;
    r.columns = columns;
    for (const std::string& name : names) {
        std::vector<Field> row(columns.size(), Field::Null());
        row[nameAt] = Field::Text(faults.tableListInCapitals ? AsciiUpper(name) : name);
        if (columns.size() > 3) {
            row[0] = Field::Text("velmar");
            row[1] = Field::Text("dbo");
            row[3] = Field::Text("TABLE");
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

void ScratchServer::Execute(const std::string& sql) {
    // The base class sees the statement before the fault check, so it also gets those that are
    // made to fail.
    FakeConnection::Execute(sql);
    Prepare(sql);
    const bool ms = dialect == MSSQL7;
    std::smatch m;
    // Accepted without effect, as is the release of the run lock: lockedBy belongs to the test.
    if (dialect == MYSQL4 && (sql == "SET NAMES cp1250" || sql == "SET NAMES utf8")) return;
    if (sql == RunLockStatements(dialect).release) return;
    if (Is(sql, ms ? kDropMs : kDrop, m)) {
        Require(m[1]);
        table_.reset();
        return;
    }
    if (dialect != UNKNOWN && sql == CreateStatement(dialect)) {
        if (table_) Fail("There is already an object named 'velmar4_test' in the database.");
        // datcas defaults to this fixed date in every dialect, even where the statement says
        // GETDATE() or now(), so the rows do not depend on the clock.
        table_ = Table{{{"retezec", FieldType::Text, 255, Field::Text("")},
                        {"ccislo", FieldType::Integer, 0, Field::Integer(0)},
                        {"rcislo", FieldType::Float, 0, Field::Float(0)},
                        {"datcas", FieldType::DateTime, 0,
                         Field::DateTime(EncodeDateTime(1900, 1, 1, 0, 0, 0))}},
                       {}};
        return;
    }
    if (Is(sql, kInsert, m)) {
        Table& t = Require(m[1]);
        std::vector<Field> row;
        // An insert names a single column; the others take their current defaults, including those
        // of columns added later.
        for (const Column& c : t.columns) row.push_back(c.defaultValue);
        const size_t i = ColumnIndex(t, m[2]);
        row[i] = Store(t.columns[i], Literal(m[3].str()));
        t.rows.push_back(std::move(row));
        return;
    }
    if (Is(sql, kDelete, m)) {
        Table& t = Require(m[1]);
        if (!m[2].matched) {
            t.rows.clear();
            return;
        }
        const size_t i = ColumnIndex(t, m[2]);
        // The literal takes the column's form before the texts are compared: for rcislo, 1 is
        // first made a float like the stored values.
        const std::string value = Store(t.columns[i], Literal(m[3].str())).AsString();
        std::erase_if(t.rows, [&](const auto& row) { return row[i].AsString() == value; });
        return;
    }
    // The WHERE form is understood for PostgreSQL alone, and only when it tests the column being
    // set; otherwise the statement falls through to the error at the end.
    if (Is(sql, kUpdate, m) && (!m[4].matched || (dialect == PGSQL8 && m[4] == m[2]))) {
        Table& t = Require(m[1]);
        const size_t i = ColumnIndex(t, m[2]);
        const Field value = Store(t.columns[i], Literal(m[3].str()));
        for (auto& row : t.rows)
            if (!m[4].matched || row[i].IsNull()) row[i] = value;
        return;
    }
    if (Is(sql, ms ? kAddMs : kAddMy, m) && (ms || dialect == MYSQL4)) {
        Table& t = Require(m[1]);
        const Field def = Literal(m[4].str());
        if (def.Type() != FieldType::Text) Fail("Invalid default for " + m[2].str());
        t.columns.push_back({m[2], FieldType::Text, std::stoul(m[3]), def});
        // The fault touches existing rows only; the column keeps its default for later inserts.
        for (auto& row : t.rows)
            row.push_back(faults.addColumnLeavesRowsEmpty ? Field::Text("") : def);
        return;
    }
    // PostgreSQL adds the column in steps. It starts with nulls, SET DEFAULT affects later inserts
    // only, and an UPDATE must fill the old rows before SET NOT NULL, which throws on the first
    // null it finds.
    if (dialect == PGSQL8 && Is(sql, kAddPg, m)) {
        Table& t = Require(m[1]);
        t.columns.push_back({m[2], FieldType::Text, std::stoul(m[3]), Field::Null()});
        for (auto& row : t.rows) row.push_back(Field::Null());
        return;
    }
    if (dialect == PGSQL8 && Is(sql, kSetDefault, m)) {
        Table& t = Require(m[1]);
        Column& c = t.columns[ColumnIndex(t, m[2])];
        c.defaultValue = Store(c, Literal(m[3].str()));
        return;
    }
    if (dialect == PGSQL8 && Is(sql, kSetNotNull, m)) {
        Table& t = Require(m[1]);
        const size_t i = ColumnIndex(t, m[2]);
        for (const auto& row : t.rows)
            if (row[i].IsNull()) Fail("column \"" + m[2].str() + "\" contains null values");
        return;
    }
    Fail("ScratchServer cannot execute: " + sql);
}

ResultSet ScratchServer::Select(const std::string& sql) {
    FakeConnection::Select(sql);
    Prepare(sql);
    const bool ms = dialect == MSSQL7;
    ResultSet r;
    std::smatch m;
    // Taking the lock records nothing: the answer is 1 until the test fills lockedBy. The checks
    // for empty text keep an empty statement from matching a dialect that has no such lock query.
    if (const RunLockSql lock = RunLockStatements(dialect);
        !lock.take.empty() && sql == lock.take) {
        r.columns = Strings({"taken"});
        r.rows.push_back({Field::Integer(lockedBy ? 0 : 1)});
    } else if (!lock.holder.empty() && sql == lock.holder) {
        r.columns = Strings({"user", "host"});
        if (lockedBy)
            r.rows.push_back({Field::Text(lockedBy->first), Field::Text(lockedBy->second)});
    } else if (ms && sql == "sp_tables NULL, NULL, NULL, \"'TABLE'\"") {
        r = TableList(
            Strings({"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}), 2);
    } else if (dialect == MYSQL4 && sql == "SHOW TABLES") {
        r = TableList({"Tables_in_velmar"}, 0);
    } else if (dialect == PGSQL8 &&
               sql ==
                   "SELECT tablename as TABLE_NAME FROM pg_catalog.pg_tables WHERE "
                   "schemaname='public'") {
        r = TableList({"table_name"}, 0);
    } else if (dialect == MYSQL4 && sql == "SHOW VARIABLES LIKE \"have_innodb\"") {
        r.columns = Strings({"Variable_name", "Value"});
        if (haveInnodbVariable)
            r.rows.push_back({Field::Text("have_innodb"),
                              Field::Text(faults.innodbDisabled ? "DISABLED" : "YES")});
    } else if (dialect == MYSQL4 && sql == "SHOW ENGINES") {
        r.columns = Strings({"Engine", "Support", "Comment", "Transactions", "XA", "Savepoints"});
        r.rows.push_back({Field::Text("MyISAM"), Field::Text("YES"), Field::Text("MyISAM"),
                          Field::Text("NO"), Field::Text("NO"), Field::Text("NO")});
        r.rows.push_back({Field::Text("InnoDB"),
                          Field::Text(faults.innodbDisabled ? "NO" : "DEFAULT"),
                          Field::Text("Transactions"), Field::Text("YES"), Field::Text("YES"),
                          Field::Text("YES")});
    } else if (sql == DatePartsStatement(dialect)) {
        const Table& t = Require(kScratch);
        const size_t i = ColumnIndex(t, "datcas");
        r.columns = Strings({"yr", "mo", "dy", "hr", "mi", "se"});
        for (const auto& row : t.rows) {
            const DateTimeParts p = DecodeDateTime(row[i].AsDateTime());
            std::vector<Field> parts;
            for (const int v : {p.year, p.month, p.day, p.hour, p.minute})
                parts.push_back(numericDateParts ? Field::Float(v) : Field::Integer(v));
            // The fraction counts only in the floating form: second 30 with a fraction of 0.25
            // gives 30.25.
            parts.push_back(numericDateParts ? Field::Float(p.second + secondFraction)
                                             : Field::Integer(p.second));
            r.rows.push_back(std::move(parts));
        }
    } else if ((ms && Is(sql, kTop, m)) || (!ms && Is(sql, kLimit, m))) {
        // TOP n col FROM t ORDER BY o DESC, or col FROM t ORDER BY o DESC LIMIT n
        const std::string limit = ms ? m[1] : m[4], column = ms ? m[2] : m[1];
        const std::string table = ms ? m[3] : m[2], order = ms ? m[4] : m[3];
        const Table& t = Require(table);
        const size_t ci = ColumnIndex(t, column), oi = ColumnIndex(t, order);
        // Sorting a copy leaves the table in insertion order, and the stable sort keeps that order
        // among equal keys. Keys are compared as numbers from the stored values, before Read
        // alters the output.
        std::vector<std::vector<Field>> rows = t.rows;
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return faults.ignoreDesc ? a[oi].AsFloat() < b[oi].AsFloat()
                                     : a[oi].AsFloat() > b[oi].AsFloat();
        });
        if (!faults.ignoreLimit && rows.size() > std::stoul(limit)) rows.resize(std::stoul(limit));
        r.columns = {column};
        for (const auto& row : rows) r.rows.push_back({Read(t.columns[ci], row[ci])});
    } else if (Is(sql, kSelect, m)) {
        const Table& t = Require(m[2]);
        const size_t i = ColumnIndex(t, m[1]);
        r.columns = {m[1]};
        for (const auto& row : t.rows) r.rows.push_back({Read(t.columns[i], row[i])});
    } else {
        Fail("ScratchServer cannot answer: " + sql);
    }
    // Comes after the answer is built, so the statement must still be a valid one, and the column
    // names remain.
    if (!faults.emptyResultFor.empty() && sql.find(faults.emptyResultFor) != std::string::npos)
        r.rows.clear();
    return r;
}

void ScratchServer::BeginTrans() {
    // There is a single snapshot, so a nested begin would overwrite the state to return to.
    if (InTransaction()) Fail("A transaction is already open.");
    FakeConnection::BeginTrans();
    // Copies the whole table or its absence, so a rollback also undoes a CREATE or a DROP.
    snapshot_ = table_;
}

void ScratchServer::CommitTrans() {
    if (!InTransaction()) Fail("No transaction is open.");
    FakeConnection::CommitTrans();
    if (faults.commitDiscards) table_ = snapshot_;
}

void ScratchServer::RollbackTrans() {
    if (!InTransaction()) Fail("No transaction is open.");
    FakeConnection::RollbackTrans();
    if (!faults.ignoreTransactions) table_ = snapshot_;
}

// Shows what is stored, without the changes Read makes; an unknown column of an existing table
// throws.
std::vector<std::string> ScratchServer::ColumnValues(const std::string& column) const {
    std::vector<std::string> out;
    if (!table_) return out;
    const size_t i = ColumnIndex(*table_, column);
    for (const auto& row : table_->rows) out.push_back(row[i].AsString());
    return out;
}

}  // namespace velmar::testing

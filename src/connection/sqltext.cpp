/*
 * Turns typed texts into what the database takes and builds the statements of the manual tests. A
 * table or field name cannot be a bound parameter, so each builder first passes its names through
 * the checks, which throw on anything but a plain identifier, and then formats them into a fixed
 * pattern. Values take another path: they are bound to a "?" or escaped as a literal, and
 * converted to UTF-8 when the connection uses it. Nothing here talks to the server.
 */
#include "connection/sqltext.h"

#include <algorithm>
#include <array>
#include <span>

#include "connection/database.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace {

// Words that stand for a value where a column name is expected: as a field,
// "DELETE ... WHERE (TRUE='1')" would match every row. Measured on MariaDB
// 10.11 and PostgreSQL 15 by selecting each keyword of the server's own list;
// PostgreSQL 16 adds SYSTEM_USER. MS SQL Server's from its documentation of
// the functions called without parentheses.
constexpr std::string_view kMySqlValueWords[] = {
    "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "FALSE",        "LOCALTIME",    "LOCALTIMESTAMP",
    "NULL",         "TRUE",         "UTC_DATE",     "UTC_TIME",
    "UTC_TIMESTAMP"};
constexpr std::string_view kPgSqlValueWords[] = {
    "CURRENT_CATALOG", "CURRENT_DATE", "CURRENT_ROLE",
    "CURRENT_SCHEMA",  "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER",    "FALSE",        "LOCALTIME",
    "LOCALTIMESTAMP",  "NULL",         "SESSION_USER",
    "SYSTEM_USER",     "TRUE",         "USER"};
constexpr std::string_view kMsSqlValueWords[] = {"CURRENT_TIMESTAMP", "CURRENT_USER", "NULL",
                                                 "SESSION_USER",      "SYSTEM_USER",  "USER"};

// Compares the whole word in any case: "true" is found, "TRUE1" is not, and an empty word matches
// nothing. The lists must stay in upper case for this to work.
bool IsValueWord(ServerKind kind, std::string_view word) {
    const std::string upper = AsciiUpper(word);
    const auto in = [&upper](std::span<const std::string_view> words) {
        return std::find(words.begin(), words.end(), upper) != words.end();
    };
    switch (kind) {
        case MYSQL4:
            return in(kMySqlValueWords);
        case PGSQL8:
            return in(kPgSqlValueWords);
        case MSSQL7:
            return in(kMsSqlValueWords);
        case UNKNOWN:
            break;
    }
    // For an unknown kind a word from any list is refused. SESSION_USER, for example, passes for
    // MySQL but not here.
    return in(kMySqlValueWords) || in(kPgSqlValueWords) || in(kMsSqlValueWords);
}

// The letters of Windows-1250 besides A-Z, by byte.
const std::array<bool, 256>& Cp1250Letters() {
    // Built once, on first use. W1250 gives one byte for each letter, so the loop marks one entry
    // per letter.
    static const std::array<bool, 256> letters = [] {
        std::array<bool, 256> table{};
        for (const char ch : W1250("ŠŚŤŽŹšśťžźŁĄŞŻłąşĽľżŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎĐŃŇÓÔŐÖŘŮÚŰÜÝŢßŕáâăäĺćçčéęë"
                                   "ěíîďđńňóôőöřůúűüýţ"))
            table[static_cast<unsigned char>(ch)] = true;
        return table;
    }();
    return letters;
}

bool IsLetterOrUnderscore(char ch) {
    // The cast is needed because char may be signed: a letter above 127 would otherwise give a
    // negative index.
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' ||
           Cp1250Letters()[static_cast<unsigned char>(ch)];
}

// The first character is checked apart from the rest because digits are allowed just after it:
// "a1" passes, "1a", "a b" and an empty name do not. The kind matters for the value words alone.
bool IsPlainIdentifier(ServerKind kind, std::string_view name) {
    if (name.empty() || !IsLetterOrUnderscore(name.front())) return false;
    const bool plain = std::all_of(name.begin(), name.end(), [](char ch) {
        return IsLetterOrUnderscore(ch) || (ch >= '0' && ch <= '9');
    });
    return plain && !IsValueWord(kind, name);
}

[[noreturn]] void RefuseName(const char* pattern, std::string_view name) {
    // The pattern is converted before the name goes in, since the name is in Windows-1250 already
    // and must not be converted again.
    throw DbError(Format(W1250(pattern), {name}));
}

// The rule of a literal: a backslash before each apostrophe and backslash
// (MySQL, PostgreSQL with standard_conforming_strings off), or each
// apostrophe doubled (the SQL standard, MS SQL Server).
std::string EscapeLiteral(std::string_view value, bool backslash) {
    std::string out;
    out.reserve(value.size() + 8);
    for (const char ch : value) {
        // O'Neil becomes O\'Neil with `backslash` set and O''Neil without it, where backslashes
        // pass unchanged.
        if (ch == '\'' || (backslash && ch == '\\')) out += backslash ? '\\' : '\'';
        out += ch;
    }
    return out;
}

// The pattern must name the table first and the field second. Both checks throw before anything is
// formatted.
std::string ValueStatement(const char* pattern, ServerKind kind, std::string_view table,
                           std::string_view field) {
    RequireTableName(kind, table);
    RequireFieldName(kind, field);
    return Format(pattern, {table, field});
}

}  // namespace

// Escaping comes before the conversion, while each character is still one byte. The added
// characters are ASCII, so UTF-8 leaves them as they are. The quotes around the literal are not
// added here.
std::string EscapeString(std::string_view value, ServerKind kind, bool useUtf8) {
    return ToDbText(EscapeLiteral(value, kind != MSSQL7), useUtf8);
}

std::string ToDbText(std::string_view value, bool useUtf8) {
    return useUtf8 ? Cp1250ToUtf8(value) : std::string(value);
}

std::string FromDbText(std::string_view text, bool useUtf8) {
    return useUtf8 ? Utf8ToCp1250(text) : std::string(text);
}

// Splits at the first dot: "app.items" gives the schema "app" and the name "items". In "a.b.c" the
// name is "b.c", refused for its dot; ".x" and "x." fail on their empty part.
void RequireTableName(ServerKind kind, std::string_view table) {
    const size_t dot = table.find('.');
    const std::string_view schema = dot == table.npos ? std::string_view() : table.substr(0, dot);
    const std::string_view name = dot == table.npos ? table : table.substr(dot + 1);
    if ((dot == table.npos || IsPlainIdentifier(kind, schema)) && IsPlainIdentifier(kind, name))
        return;
    // The name is refused already; this just picks the message. Without a dot the schema is empty
    // and matches no word.
    if (IsValueWord(kind, schema) || IsValueWord(kind, name))
        RefuseName("Název tabulky '%s' není platný: je to vyhrazené slovo SQL.", table);
    RefuseName(
        "Název tabulky '%s' není platný: smí obsahovat jen písmena, číslice a podtržítko a "
        "nesmí začínat číslicí; před tečkou lze uvést schéma.",
        table);
}

// A dot is refused here, so a field cannot be given with its table.
void RequireFieldName(ServerKind kind, std::string_view field) {
    if (IsPlainIdentifier(kind, field)) return;
    if (IsValueWord(kind, field))
        RefuseName("Název pole '%s' není platný: je to vyhrazené slovo SQL.", field);
    RefuseName(
        "Název pole '%s' není platný: smí obsahovat jen písmena, číslice a podtržítko a nesmí "
        "začínat číslicí.",
        field);
}

std::string CreateTableSql(ServerKind kind, std::string_view table, std::string_view field) {
    RequireTableName(kind, table);
    RequireFieldName(kind, field);
    // Any kind other than MS SQL Server and PostgreSQL, the unknown one included, gets the MySQL
    // form. The primary key makes the server refuse a second row with the same value.
    const char* pattern =
        kind == MSSQL7
            ? "CREATE TABLE [dbo].[%s] ([%s] [varchar] (255) NOT NULL DEFAULT '' PRIMARY KEY)"
        : kind == PGSQL8
            ? "CREATE TABLE %s (%s varchar (255) NOT NULL DEFAULT '' PRIMARY KEY)"
            : "CREATE TABLE %s (%s varchar (255) NOT NULL DEFAULT '' PRIMARY KEY) ENGINE = INNODB";
    return Format(pattern, {table, field});
}

std::string DropTableSql(ServerKind kind, std::string_view table) {
    RequireTableName(kind, table);
    // There is no IF EXISTS, so dropping a missing table comes back as the server's error.
    return Format(kind == MSSQL7 ? "DROP TABLE [dbo].[%s]" : "DROP TABLE %s", {table});
}

std::string InsertSql(ServerKind kind, std::string_view table, std::string_view field) {
    return ValueStatement("INSERT INTO %s (%s) VALUES (?)", kind, table, field);
}

std::string DeleteSql(ServerKind kind, std::string_view table, std::string_view field) {
    // Removes whichever rows equal the bound value; in a table made by CreateTableSql that is one
    // at most, the field being its primary key.
    return ValueStatement("DELETE FROM %s WHERE (%s=?)", kind, table, field);
}

std::string SelectSql(ServerKind kind, std::string_view table, std::string_view field) {
    RequireTableName(kind, table);
    RequireFieldName(kind, field);
    // The field comes before the table here, so ValueStatement, which fills them in the other
    // order, cannot be used. Without a WHERE the statement returns every row.
    return Format("SELECT %s FROM %s", {field, table});
}

}  // namespace velmar

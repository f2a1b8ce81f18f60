// Texts on their way into and out of the database: the same rules for the
// runner and for the manual tests of the window, and the statements of the
// window's manual tests.
#pragma once

#include <string>
#include <string_view>

#include "connection/server_kind.h"

namespace velmar {

class Connection;

// How a session reads a string literal: with backslash escapes (MySQL by
// default, PostgreSQL with standard_conforming_strings off), or as the SQL
// standard has it, where a backslash is an ordinary character and only a
// doubled apostrophe stands for one.
enum class LiteralEscapes { Backslash, Standard };

// Makes a Windows-1250 value safe between apostrophes for a session that
// reads literals that way: a backslash before each apostrophe and backslash,
// or each apostrophe doubled. Converted to UTF-8 afterwards when the
// connection talks it.
std::string EscapeLiteral(std::string_view value, LiteralEscapes escapes, bool useUtf8);

// The runner's rule, fixed by the server kind: MS SQL Server doubles each
// apostrophe; every other kind puts a backslash before each apostrophe and
// backslash. The automatic test keeps it whatever the session does: finding
// out whether the database takes it is the test's job.
std::string EscapeString(std::string_view value, ServerKind kind, bool useUtf8);

// Asks the session how it reads string literals right now (PostgreSQL's
// standard_conforming_strings, NO_BACKSLASH_ESCAPES in MySQL's sql_mode; MS
// SQL Server never takes backslash escapes) by reading back a literal of two
// backslashes: the same question for every server, so that a server kind
// chosen wrongly cannot mislead it. Throws DbError with the driver's message
// when the question fails, or with our own when the answer is neither.
LiteralEscapes SessionLiteralEscapes(Connection& connection);

// A text from the database in Windows-1250.
std::string FromDbText(std::string_view text, bool useUtf8);

// The manual tests' table and field names go into the statements as they
// are, so they must be plain names of the server: letters (those of
// Windows-1250 too), digits and '_', not beginning with a digit, and not a
// word the server reads as a value where a name stands (TRUE, CURRENT_USER);
// a table name may have one schema part before a dot. Anything else throws
// DbError with a Czech message (Windows-1250) naming the field.
void RequireTableName(ServerKind kind, std::string_view table);
void RequireFieldName(ServerKind kind, std::string_view field);

// The statements of the test page's five buttons in the dialect of `kind`,
// from the Windows-1250 texts of its fields. The names are checked as above
// before anything is built; the value is escaped for the session's rule.
std::string CreateTableSql(ServerKind kind, std::string_view table, std::string_view field);
std::string DropTableSql(ServerKind kind, std::string_view table);
std::string InsertSql(ServerKind kind, std::string_view table, std::string_view field,
                      std::string_view value, LiteralEscapes escapes, bool useUtf8);
std::string DeleteSql(ServerKind kind, std::string_view table, std::string_view field,
                      std::string_view value, LiteralEscapes escapes, bool useUtf8);
std::string SelectSql(ServerKind kind, std::string_view table, std::string_view field);

}  // namespace velmar

// Texts on their way into and out of the database: the same rules for the
// runner and for the manual tests of the window, and the statements of the
// window's manual tests.
#pragma once

#include <string>
#include <string_view>

#include "connection/server_kind.h"

namespace velmar {

// The runner's rule, fixed by the server kind: MS SQL Server doubles each
// apostrophe; every other kind puts a backslash before each apostrophe and
// backslash. The automatic test keeps it whatever the session does: finding
// out whether the database takes it is the test's job.
std::string EscapeString(std::string_view value, ServerKind kind, bool useUtf8);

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
// before anything is built. Insert and Delete take the value as a bound
// parameter (the one "?"): no byte of it is ever read as part of the
// statement, whatever the session's character set and literal rules.
std::string CreateTableSql(ServerKind kind, std::string_view table, std::string_view field);
std::string DropTableSql(ServerKind kind, std::string_view table);
std::string InsertSql(ServerKind kind, std::string_view table, std::string_view field);
std::string DeleteSql(ServerKind kind, std::string_view table, std::string_view field);
std::string SelectSql(ServerKind kind, std::string_view table, std::string_view field);

// A typed Windows-1250 value as the bound parameter carries it: in UTF-8 when
// the connection talks it, as it is otherwise.
std::string ToDbText(std::string_view value, bool useUtf8);

}  // namespace velmar

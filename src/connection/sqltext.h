// Texts on their way into and out of the database: the same rules for the
// runner and for the manual tests of the window.
#pragma once

#include <string>
#include <string_view>

#include "connection/server_kind.h"

namespace velmar {

// Makes a Windows-1250 value safe between apostrophes: MS SQL Server doubles
// each apostrophe; every other kind puts a backslash before each apostrophe
// and backslash. Converted to UTF-8 afterwards when the connection talks it.
std::string EscapeString(std::string_view value, ServerKind kind, bool useUtf8);

// A text from the database in Windows-1250.
std::string FromDbText(std::string_view text, bool useUtf8);

}  // namespace velmar

// Small text helpers shared by the runner, the window and the headless runner.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmar {

// The comma text of a list: items joined by "," without spaces; an item with
// a space, a control character, a double quote or a comma is put in double
// quotes with inner quotes doubled; a list of one empty item gives "".
std::string CommaText(const std::vector<std::string>& items);

// One argument of Format: a text or an integer.
using FormatArg = std::variant<std::string_view, std::int64_t>;

// printf-like formatting limited to %s (text) and %d (integer) and %%.
// Arguments are only ever inserted, never read as patterns, so a value that
// holds "%s" or "%n" stays as it is. Missing arguments are written as nothing.
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);

// Upper-cases ASCII letters only, as the system's comparisons need.
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace velmar

// Conversion between Windows-1250, the system's text encoding, and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

// Windows-1250 to UTF-8 for the characters U+0080..U+017F; every other
// non-ASCII character of Windows-1250 becomes a space. Never more than twice
// the input length.
std::string Cp1250ToUtf8(std::string_view text);

// UTF-8 to Windows-1250, pairwise and lenient: never fails, never longer than
// the input. Characters Windows-1250 lacks in U+0080..U+017F become spaces,
// anything else outside that range disappears.
std::string Utf8ToCp1250(std::string_view text);

// Full, lossless Windows-1250 to UTF-8 for showing a text to a person; bytes
// that Windows-1250 leaves undefined become U+FFFD.
std::string Cp1250ToUtf8Display(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// UTF-8 with every byte that is not part of a well-formed sequence replaced
// by U+FFFD, so that anything read from the platform prints as text.
std::string WellFormedUtf8(std::string_view text);

// A text of the system (Windows-1250) or of the platform (a driver message in
// UTF-8) made readable: UTF-8 when it is valid UTF-8, Windows-1250 otherwise.
std::string TextForDisplay(std::string_view text);

// TextForDisplay with its CR LF line breaks made plain ones: a text as both
// programs show it and a report holds it.
std::string TextAsShown(std::string_view text);

// Typed UTF-8 text into Windows-1250 for the database: every character the
// code page has becomes its byte, any other character a '?'.
std::string Utf8ToCp1250Typed(std::string_view text);

// Windows-1250 literal from UTF-8 source text (all Czech letters map 1:1).
inline std::string W1250(std::string_view utf8) {
    return Utf8ToCp1250(utf8);
}

}  // namespace velmar

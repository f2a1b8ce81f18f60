// Failures the steps report when what they read back is wrong.
#pragma once

#include <string_view>

#include "connection/database.h"
#include "utils/cp1250.h"

namespace velmar {

[[noreturn]] inline void Fail(std::string_view utf8Message) {
    throw DbError(W1250(utf8Message));
}

inline void RequireRow(const Query& query) {
    if (query.Eof()) Fail("Tabulka je prázdná.");
}

}  // namespace velmar

// A failed login or run as the remedy table reads it: what the runner and the
// login know of it, without either of them.
#pragma once

#include <cstdint>
#include <string>

#include "connection/server_kind.h"

namespace velmar {

// The step number of a failure at the login, before any step.
inline constexpr int kLoginStep = 0;

// A failure as the remedy table reads it.
struct FailureSignature {
    ServerKind chosenKind = UNKNOWN;  // the server type the user chose
    std::string dbmsName;             // what the driver reported; empty before a connection
    int step = kLoginStep;            // the step under way, 1 to 18
    // The diagnostic's SQLSTATE and native code; empty and 0 where the error
    // does not carry them (our own messages), and then the message decides
    // alone.
    std::string sqlState;
    std::int32_t nativeCode = 0;
    std::string message;  // the verdict or the login's error text
    // Names a remedy may give.
    std::string dsn, user, database;
};

}  // namespace velmar

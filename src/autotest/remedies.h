// What the administrator should change when the test fails in a way whose
// cause is certain: one table of failure signatures, each with a short Czech
// remedy that names the fix (the statement to run or the data source key to
// set). Any other failure gets no remedy.
//
// Remedies are UTF-8: they name data sources, users and databases as the
// platform spells them. They are shown beside the failure, never logged.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "connection/database.h"
#include "connection/server_kind.h"
#include "connection/setup.h"

namespace velmar {

class TDbTestThread;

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

// The remedy for a failure whose signature is certain.
std::optional<std::string> RemedyFor(const FailureSignature& failure);

// The remedy for a login that failed with `error`.
std::optional<std::string> LoginRemedy(const LoginRequest& request, const Connection& connection,
                                       const std::exception& error);

// The remedy for the verdict of the runner's last run, read while its done
// event is delivered; nothing after a successful run.
std::optional<std::string> RunRemedy(const TDbTestThread& runner, const std::string& dsn,
                                     const std::string& user);

// How both programs lead a remedy in: "Co upravit: ".
std::string RemedyLine(std::string_view remedy);

}  // namespace velmar

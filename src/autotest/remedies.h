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

#include "autotest/failure.h"
#include "connection/database.h"
#include "connection/server_kind.h"
#include "connection/setup.h"

namespace velmar {

// The remedy for a failure whose signature is certain.
std::optional<std::string> RemedyFor(const FailureSignature& failure);

// The remedy for a login that failed with `error`.
std::optional<std::string> LoginRemedy(const LoginTarget& login, const Connection& connection,
                                       const std::exception& error);

// The remedy for the runner's last run (its LastFailure()); nothing after a
// successful run.
std::optional<std::string> RunRemedy(const std::optional<FailureSignature>& failure,
                                     const std::string& dsn, const std::string& user);

// How both programs lead a remedy in: "Co upravit: ".
std::string RemedyLine(std::string_view remedy);

}  // namespace velmar

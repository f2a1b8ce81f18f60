// The log of a successful run on a real server, written out by hand from the
// documented step tables: every text with the step number it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connection/server_kind.h"

namespace velmar::testing {

struct LogEntry {
    std::int32_t step;
    std::string text;  // UTF-8 here; compare after converting the log
    bool operator==(const LogEntry&) const = default;
};

// `leftoverStep` is the step number the previous run ended with (0 at first).
std::vector<LogEntry> ExpectedSuccessLog(ServerKind kind, bool useCp1250, bool useUtf8,
                                         std::int32_t leftoverStep);

}  // namespace velmar::testing

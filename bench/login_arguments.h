// The login the run benchmarks take: DSN USER mysql|pgsql first on the command
// line, the password from VELMAR_DB_PASSWORD as for the headless runner.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "connection/setup.h"

namespace velmar::bench {

// `more` names the arguments that follow the three, for the usage line; their
// count is `moreCount`. Says what is wrong and gives nothing on a bad line.
inline std::optional<LoginRequest> LoginFromArguments(int argc, char* argv[], int moreCount,
                                                      const char* more = "") {
    const std::string server = argc > 3 ? argv[3] : "";
    if (argc != 4 + moreCount || (server != "mysql" && server != "pgsql")) {
        std::fprintf(stderr, "usage: %s DSN USER mysql|pgsql%s%s\n", argv[0], *more ? " " : "",
                     more);
        return std::nullopt;
    }
    const char* password = std::getenv("VELMAR_DB_PASSWORD");
    LoginRequest request;
    request.dsn = argv[1];
    request.user = argv[2];
    request.password = password ? password : "";
    request.serverKind = server == "mysql" ? MYSQL4 : PGSQL8;
    return request;
}

}  // namespace velmar::bench

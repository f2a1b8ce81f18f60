#include "support/test_env.h"

#include <cstdlib>

namespace velmar::testing {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool HaveTestServers() {
    return !Env("VELMAR_TEST_MARIADB_PORT").empty();
}

}  // namespace velmar::testing

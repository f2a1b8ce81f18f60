// The throwaway test servers as the environment describes them.
#pragma once

#include <string>

namespace velmar::testing {

// The value of an environment variable, or "" when unset.
std::string Env(const char* name);

// Whether the test servers' environment is there; tests that need them
// fail with a clear message when it is not.
bool HaveTestServers();

}  // namespace velmar::testing

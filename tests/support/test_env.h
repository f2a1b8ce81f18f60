// The throwaway test servers as the environment describes them.
#pragma once

#include <initializer_list>
#include <string>

namespace velmar::testing {

// The value of an environment variable, or "" when unset.
std::string Env(const char* name);

// Whether the test servers' environment is there; tests that need them
// fail with a clear message when it is not.
bool HaveTestServers();

// A view under the scratch table's name in the PostgreSQL test database
// while it lives: the run's DROP TABLE leaves it and its CREATE TABLE fails,
// a failure that no remedy knows.
class ScratchNameTaken {
  public:
    ScratchNameTaken();
    ~ScratchNameTaken();
    ScratchNameTaken(const ScratchNameTaken&) = delete;
    ScratchNameTaken& operator=(const ScratchNameTaken&) = delete;

  private:
    static void Run(std::initializer_list<const char*> statements);
};

}  // namespace velmar::testing

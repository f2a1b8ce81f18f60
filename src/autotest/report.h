// The report of a test: one plain UTF-8 text that the administrator hands to
// whoever installs Velmar 4, saying what was tested, on what, with what result
// and what to change. Both programs fill in the same record as the login and
// the run go, and build the text with the same function. It never holds the
// password: the record has no place for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/database.h"
#include "connection/server_kind.h"
#include "connection/setup.h"

namespace velmar {

struct TestReport {
    std::string program;   // the program's name, "velmar4-dbtest-cli"
    std::string computer;  // this computer's name
    std::string dsn, user;
    ServerKind chosenKind = UNKNOWN;
    ConnectionFacts facts;
    // The login's warnings, in the order they came.
    std::vector<std::string> warnings;
    // The login's error, when it failed; there was no run then.
    std::optional<std::string> loginError;
    // The run's texts as the runner delivered them; its last is the verdict.
    std::vector<std::string> log;
    bool failed = false;
    std::string verdict;
    std::optional<std::string> remedy;
    // When the run began (the login, when it failed), and how long it took.
    std::chrono::system_clock::time_point started;
    std::chrono::milliseconds took{0};
};

// The session's security in a few Czech words (UTF-8): "šifrované TLSv1.3,
// TLS_AES_256_GCM_SHA384, certifikát serveru ověřen", "nešifrované",
// "nezjištěno".
std::string SecurityText(const SessionSecurity& security);

// What the login learnt of the server and the session, as labelled lines
// (UTF-8): the server with its own version (and the driver's form where it
// differs), the database, the character set, the security. The report and
// the wizard show the same.
std::vector<std::pair<std::string, std::string>> FactLines(const ConnectionFacts& facts);

// A report begun at a login: which program, on this computer, logs in as
// whom to what, and when.
TestReport ReportOfLogin(std::string program, const LoginTarget& login);

// The report's text. Texts of the system (Windows-1250) and of the platform
// (UTF-8) come out readable as the programs show them; the header's values
// stay on their lines whatever they hold.
std::string ReportText(const TestReport& report);

// The name a saved report is offered under,
// "velmar4-test-<data source>-<yyyy-mm-dd-hhmm>.txt" with the run's local
// time. A character that a file name cannot hold on Linux or Windows becomes
// '_': a data source may be named "a/b".
std::string ReportFileName(const TestReport& report);

}  // namespace velmar

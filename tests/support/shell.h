// Running a shell command from a test and reading what it printed: one way,
// for the tools the tests compare us with (odbcinst, the servers' clients)
// and for our own programs.
#pragma once

#include <string>
#include <vector>

namespace velmar::testing {

struct ShellResult {
    int status = -1;  // the exit status; -1 when it did not exit (killed, not started)
    std::string output;
};

// Runs `command` with /bin/sh, `input` on its standard input; what it wrote
// to standard output (standard error too, where the command redirects it).
ShellResult RunShell(const std::string& command, const std::string& input = {});

// `text` cut into lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace velmar::testing

// The headless runner's command line. It keeps the rules of the parser the
// program was first written with, so that existing scripts see the same
// answers: "--name value" and "--name=value", single-letter options that can
// be run together ("-hv"), "--" ending the options, the last value winning.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmar::cli {

struct Options {
    bool help = false;
    bool version = false;
    std::optional<std::string> dsn, user, server, charset, report;
    bool passwordStdin = false;
    bool json = false;
    bool listDsn = false;
    std::vector<std::string> positional;

    // Empty when the command line parsed; otherwise one sentence.
    std::string error;
};

// args excludes the program name.
Options ParseOptions(const std::vector<std::string>& args);

// --help's text; the usage line names the program as it was started.
std::string HelpText(const std::string& program);

}  // namespace velmar::cli

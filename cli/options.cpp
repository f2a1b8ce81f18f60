#include "options.h"

#include <CLI/CLI.hpp>

namespace velmar::cli {

namespace {

// CLI11 2.1 reads "--dsn=" as "--dsn" and takes the next argument for its
// value. The empty value is meant: the '=' gets this mark behind it, which no
// argument can hold, and the values lose it again.
constexpr char kEmptyValue = '\0';

std::string WithoutEmptyMark(std::string value) {
    if (!value.empty() && value.back() == kEmptyValue) value.pop_back();
    return value;
}

// "--name=value" and "-x" as the messages name them: "name", "x".
std::string OptionName(const std::string& arg) {
    if (arg.starts_with("--")) return arg.substr(2, arg.find('=') - 2);
    return WithoutEmptyMark(arg.substr(1));
}

std::string UnknownOptions(const std::vector<std::string>& names) {
    if (names.size() == 1) return "Unknown option '" + names[0] + "'.";
    std::string error = "Unknown options: ";
    for (size_t k = 0; k < names.size(); ++k) error += (k ? ", " : "") + names[k];
    return error + ".";
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    CLI::App app;
    // --help and --version are plain flags: main answers them once the whole
    // command line is known to be good.
    app.set_help_flag();
    app.allow_extras();
    for (auto [names, flag] : {std::pair{"-h,--help", &o.help},
                               {"-v,--version", &o.version},
                               {"--password-stdin", &o.passwordStdin},
                               {"--json", &o.json},
                               {"--list-dsn", &o.listDsn}})
        app.add_flag(names, *flag)->disable_flag_override();
    for (auto [name, value] : {std::pair{"--dsn", &o.dsn},
                               {"--user", &o.user},
                               {"--server", &o.server},
                               {"--charset", &o.charset},
                               {"--report", &o.report}})
        app.add_option(name, *value)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->transform(WithoutEmptyMark);
    app.add_option("arguments", o.positional);

    std::vector<std::string> marked = args;
    for (std::string& arg : marked) {
        if (arg == "--") break;
        if (arg.starts_with("--") && arg.ends_with('=')) arg += kEmptyValue;
    }
    // CLI11 takes the arguments last first, and leaves those it did not get to.
    std::vector<std::string> left(marked.rbegin(), marked.rend());
    try {
        app.parse(left);
    } catch (const CLI::ArgumentMismatch&) {
        // A flag given a value, or a value missing at the end: the argument
        // it stopped at tells which.
        const std::string& arg = args[args.size() - left.size() - 1];
        const size_t assign = arg.find('=');
        o.error = assign == std::string::npos
                      ? "Missing value after '" + arg + "'."
                      : "Unexpected value after '" + arg.substr(0, assign) + "'.";
        return o;
    } catch (const CLI::Error& e) {
        o.error = e.what();
        return o;
    }
    std::vector<std::string> unknown;
    for (const std::string& arg : app.remaining())
        if (arg != "--") unknown.push_back(OptionName(arg));
    if (!unknown.empty()) o.error = UnknownOptions(unknown);
    return o;
}

std::string HelpText(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "Tests whether the database behind an ODBC data source can host Velmar 4.\n"
           "The password is read from VELMAR_DB_PASSWORD, else from standard input when it\n"
           "is not a terminal, else asked for without echo.\n"
           "\n"
           "Options:\n"
           "  -h, --help           Displays help on commandline options.\n"
           "  -v, --version        Displays version information.\n"
           "  --dsn <name>         ODBC data source name.\n"
           "  --user <user>        Database user name.\n"
           "  --server <kind>      Server kind: mysql, mssql or pgsql.\n"
           "  --charset <charset>  MySQL character set: auto (default), cp1250 or utf8.\n"
           "  --password-stdin     Read the password from the first line of standard input.\n"
           "  --json               Print JSON Lines events instead of the log.\n"
           "  --report <file>      Also write the report of the test (the facts of the\n"
           "                       connection, the log, the result and what to change)\n"
           "                       to <file>, also when the test or the login fails.\n"
           "  --list-dsn           List the ODBC data sources (name, driver, scope) and\n"
           "                       exit.\n";
}

}  // namespace velmar::cli

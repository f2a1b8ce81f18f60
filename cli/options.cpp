#include "options.h"

#include <string_view>

namespace velmar::cli {

namespace {

struct OptionSpec {
    std::string_view name;
    bool takesValue;
    bool Options::*flag;
    std::optional<std::string> Options::*value;
};

constexpr OptionSpec kOptions[] = {
    {"h", false, &Options::help, nullptr},
    {"help", false, &Options::help, nullptr},
    {"v", false, &Options::version, nullptr},
    {"version", false, &Options::version, nullptr},
    {"dsn", true, nullptr, &Options::dsn},
    {"user", true, nullptr, &Options::user},
    {"server", true, nullptr, &Options::server},
    {"charset", true, nullptr, &Options::charset},
    {"password-stdin", false, &Options::passwordStdin, nullptr},
    {"json", false, &Options::json, nullptr},
    {"list-dsn", false, &Options::listDsn, nullptr},
};

const OptionSpec* Find(std::string_view name) {
    for (const OptionSpec& spec : kOptions)
        if (spec.name == name) return &spec;
    return nullptr;
}

// Length of the character starting at s[i]: one letter of "-abc".
size_t CharLength(const std::string& s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    for (size_t k = 1; k < len; ++k)
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

class Parser {
  public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    Options Run() {
        bool onlyPositional = false;
        for (i_ = 0; i_ < args_.size(); ++i_) {
            const std::string& arg = args_[i_];
            if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
                options_.positional.push_back(arg);
            } else if (arg[1] == '-') {
                if (arg.size() == 2) {
                    onlyPositional = true;
                    continue;
                }
                const std::string name = arg.substr(2, arg.find('=') - 2);
                if (Register(name)) TakeValue(name, arg);
            } else {
                ShortOptions(arg);
            }
        }
        if (options_.error.empty() && !unknown_.empty()) {
            if (unknown_.size() == 1) {
                options_.error = "Unknown option '" + unknown_[0] + "'.";
            } else {
                options_.error = "Unknown options: ";
                for (size_t k = 0; k < unknown_.size(); ++k)
                    options_.error += (k ? ", " : "") + unknown_[k];
                options_.error += ".";
            }
        }
        return std::move(options_);
    }

  private:
    bool Register(const std::string& name) {
        const OptionSpec* spec = Find(name);
        if (!spec) {
            unknown_.push_back(name);
            return false;
        }
        if (spec->flag) options_.*spec->flag = true;
        return true;
    }

    // "-hv": each letter an option. A value given with '=' belongs to the
    // letter before it, so the letters after it are not looked at.
    void ShortOptions(const std::string& arg) {
        std::string name;
        for (size_t pos = 1; pos < arg.size();) {
            const size_t len = CharLength(arg, pos);
            name = arg.substr(pos, len);
            pos += len;
            if (Register(name) && pos < arg.size() && arg[pos] == '=') break;
        }
        if (Find(name)) TakeValue(name, arg);
    }

    void TakeValue(const std::string& name, const std::string& arg) {
        const OptionSpec* spec = Find(name);
        const size_t assign = arg.find('=');
        if (!spec->takesValue) {
            if (assign != std::string::npos)
                options_.error = "Unexpected value after '" + arg.substr(0, assign) + "'.";
            return;
        }
        if (assign != std::string::npos) {
            options_.*spec->value = arg.substr(assign + 1);
        } else if (i_ + 1 < args_.size()) {
            options_.*spec->value = args_[++i_];
        } else {
            options_.error = "Missing value after '" + arg + "'.";
        }
    }

    const std::vector<std::string>& args_;
    size_t i_ = 0;
    Options options_;
    std::vector<std::string> unknown_;
};

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    return Parser(args).Run();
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
           "  --list-dsn           List the ODBC data sources (name, driver, scope) and\n"
           "                       exit.\n";
}

}  // namespace velmar::cli

#include "odbcconfig/datasources.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "connection/database.h"
#include "odbcconfig/inifile.h"
#include "utils/text.h"

// unixODBC's SQLDataSources keeps the section names in a 4 KiB buffer and
// parses the whole file again on every call: it silently stops after about
// 4 KiB of names and its cost grows with the square of the file. So the files
// are read here, once each, the way the driver manager reads them.

namespace velmar {

namespace {

// What SQLDataSources answers for a name or driver its 256-byte buffer cuts.
constexpr const char* kTruncated = "[unixODBC][Driver Manager]String data, right truncated";
constexpr size_t kMaxListedBytes = 255;

// $ODBCSYSINI, or /etc where it is unset or empty: system sources and drivers.
std::string SystemConfigDir() {
    const char* dir = std::getenv("ODBCSYSINI");
    return dir && *dir ? dir : "/etc";
}

}  // namespace

std::string DsnFilePath(DsnScope scope) {
    if (scope == DsnScope::User) {
        const char* ini = std::getenv("ODBCINI");
        if (ini && *ini) return ini;
        // unixODBC ignores $HOME: the passwd entry decides.
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        std::string home;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
        return home + "/.odbc.ini";
    }
    return SystemConfigDir() + "/odbc.ini";
}

std::string DriverFilePath() {
    const char* name = std::getenv("ODBCINSTINI");
    return SystemConfigDir() + "/" + (name && *name ? name : "odbcinst.ini");
}

std::vector<DsnSummary> ReadDsnFile(const std::string& path) {
    const IniFile file(ReadFileBytes(path).value_or(""));
    std::vector<DsnSummary> out;
    out.reserve(file.sections().size());
    for (const IniSection& section : file.sections()) {
        const std::string_view name = file.Name(section);
        // Not data sources: the list of them and the driver manager's own
        // settings. A nameless section cannot be connected to.
        if (name.empty() || EqualsIgnoringAsciiCase(name, "ODBC Data Sources") ||
            EqualsIgnoringAsciiCase(name, "ODBC"))
            continue;
        // A name is looked up without regard to case: its first section answers.
        const IniSection& found = file.sections()[section.first];
        auto value = [&](std::string_view key) {
            const std::optional<size_t> line = file.Entry(found, key);
            return line ? std::string(file.Value(*line)) : std::string();
        };
        out.push_back({std::string(name), value("Driver"), value("Description")});
    }
    return out;
}

void ListDataSources(std::vector<DataSourceInfo>& out) {
    for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
        for (DsnSummary& s : ReadDsnFile(DsnFilePath(scope))) {
            std::string& shown = s.driver.empty() ? s.description : s.driver;
            if (s.name.size() > kMaxListedBytes || shown.size() > kMaxListedBytes)
                throw DbError(kTruncated);
            out.push_back({std::move(s.name), std::move(shown), scope});
        }
    }
}

}  // namespace velmar

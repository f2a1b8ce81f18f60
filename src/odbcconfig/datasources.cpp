#include "odbcconfig/datasources.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "connection/database.h"
#include "odbcconfig/inifile.h"
#include "platform/files.h"
#include "platform/odbc.h"
#include "utils/text.h"

// unixODBC's SQLDataSources keeps the section names in a 4 KiB buffer and
// parses the whole file again on every call: it silently stops after about
// 4 KiB of names and its cost grows with the square of the file. So the files
// are read here, once each, the way the driver manager reads them.

// The installer library's own path functions, which its tools (odbcinst -j)
// use: exported, but declared only within unixODBC's sources. With them the
// files are the driver manager's whatever folder unixODBC was built with.
extern "C" {
BOOL _odbcinst_UserINI(char* path, BOOL verify);
BOOL _odbcinst_SystemINI(char* path, BOOL verify);
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace velmar {

namespace {

// What SQLDataSources answers for a name or driver its 256-byte buffer cuts.
constexpr const char* kTruncated = "[unixODBC][Driver Manager]String data, right truncated";
constexpr size_t kMaxListedBytes = 255;

// Room for the installer library's paths: it copies up to FILENAME_MAX bytes
// of a variable and appends a file name; the zeros end a cut copy.
constexpr size_t kPathRoom = 2 * (FILENAME_MAX + 1);

}  // namespace

std::string DsnFilePath(DsnScope scope) {
    // Not verified: that would create a missing file.
    std::vector<char> path(kPathRoom, '\0');
    if (scope == DsnScope::User)
        _odbcinst_UserINI(path.data(), 0);
    else
        _odbcinst_SystemINI(path.data(), 0);
    return path.data();
}

std::string DriverFilePath() {
    std::vector<char> folder(kPathRoom, '\0'), name(kPathRoom, '\0');
    return std::string(odbcinst_system_file_path(folder.data())) + "/" +
           odbcinst_system_file_name(name.data());
}

std::vector<DsnSummary> ReadDsnFile(const std::string& path) {
    const IniFile file(platform::ReadWholeFile(path).value_or(""));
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
        out.push_back({std::string(name), value("Driver"), value("Description"),
                       &found == &section ? std::string() : std::string(file.Name(found))});
    }
    return out;
}

void ListDataSources(std::vector<DataSourceInfo>& out) {
    for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
        for (DsnSummary& s : ReadDsnFile(DsnFilePath(scope))) {
            std::string& shown = s.driver.empty() ? s.description : s.driver;
            if (s.name.size() > kMaxListedBytes || shown.size() > kMaxListedBytes)
                throw DbError(kTruncated);
            out.push_back({std::move(s.name), std::move(shown), scope, std::move(s.shadowedBy)});
        }
    }
}

}  // namespace velmar

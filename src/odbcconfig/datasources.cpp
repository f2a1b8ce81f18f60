#include "odbcconfig/datasources.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "connection/database.h"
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

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

bool IsKey(std::string_view key, std::string_view wanted) {
    return key.size() == wanted.size() && strncasecmp(key.data(), wanted.data(), key.size()) == 0;
}

bool IsComment(std::string_view line) {
    return line[0] == '#' || line[0] == ';';
}

// The whole file, or as much as could be read: "" when it is missing, a
// directory or unreadable, as the driver manager sees it.
std::string ReadFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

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
    const std::string text = ReadFile(path);

    struct Section {
        std::string name, driver, description;
        bool hasDriver = false, hasDescription = false;
    };
    std::vector<Section> sections;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view raw(text.data() + pos, end - pos);
        pos = end + 1;
        const std::string_view line = Trim(raw);
        if (line.empty() || IsComment(line)) continue;
        if (line[0] == '[') {
            // The driver manager takes a file whose first entry is indented,
            // or is no section, for no configuration at all.
            if (sections.empty() && raw[0] != '[') return {};
            const size_t close = line.find(']', 1);
            sections.emplace_back();
            sections.back().name = Trim(line.substr(1, close == line.npos ? line.npos : close - 1));
            continue;
        }
        if (sections.empty()) return {};
        const size_t eq = line.find('=');
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value =
            eq == line.npos ? std::string_view{} : Trim(line.substr(eq + 1));
        // A repeated key: the driver manager answers with the first.
        Section& s = sections.back();
        if (!s.hasDriver && IsKey(key, "Driver")) {
            s.driver = value;
            s.hasDriver = true;
        } else if (!s.hasDescription && IsKey(key, "Description")) {
            s.description = value;
            s.hasDescription = true;
        }
    }

    // A name is looked up without regard to case, and its first section wins.
    std::unordered_map<std::string, const Section*> first;
    for (const Section& s : sections) first.emplace(AsciiUpper(s.name), &s);
    std::vector<DsnSummary> out;
    out.reserve(sections.size());
    for (const Section& s : sections) {
        // Not data sources: the list of them and the driver manager's own
        // settings. A nameless section cannot be connected to.
        if (s.name.empty() || EqualsIgnoringAsciiCase(s.name, "ODBC Data Sources") ||
            EqualsIgnoringAsciiCase(s.name, "ODBC"))
            continue;
        const Section& found = *first.at(AsciiUpper(s.name));
        out.push_back({s.name, found.driver, found.description});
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

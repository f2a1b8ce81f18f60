/*
 * Sets up a throwaway ODBC configuration and reads it back through the driver manager. The
 * constructor makes the folder, writes the driver list, points the environment at it and then
 * calls Reset, which tests can call again to swap the odbc.ini contents. The reading helpers ask
 * unixODBC itself or the odbcinst tool, so their answers are independent of the program's own
 * parser. Environment and config mode belong to the whole process, so these helpers affect all its
 * ODBC users.
 */
#include "support/private_odbc.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/odbc.h"
#include "support/shell.h"

namespace velmar::testing {

namespace fs = std::filesystem;

namespace {

// Reads the flags first and changes one bit, so that the file's other flags survive. Fails where
// the file system has no such flags or the process lacks the privilege.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

// Runs the installer's reads in one scope and goes back to both.
class ScopeMode {
  public:
    // The mode is global to the process, so two of these must not overlap: the inner one's end
    // would put the outer one back to both scopes.
    explicit ScopeMode(DsnScope scope) {
        SQLSetConfigMode(scope == DsnScope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    }
    ~ScopeMode() { SQLSetConfigMode(ODBC_BOTH_DSN); }
    ScopeMode(const ScopeMode&) = delete;
    ScopeMode& operator=(const ScopeMode&) = delete;
};

}  // namespace

PrivateOdbc::PrivateOdbc(const std::string& drivers) {
    std::string pattern = (fs::temp_directory_path() / "velmar-odbc-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for ODBC");
    folder_ = pattern;
    fs::create_directories(folder_ + "/sys");
    fs::create_directories(folder_ + "/user");
    driverIni_ = folder_ + "/sys/odbcinst.ini";
    systemIni_ = folder_ + "/sys/odbc.ini";
    userIni_ = folder_ + "/user/odbc.ini";
    WriteFile(driverIni_, drivers);
    // The default argument, DebianDrivers(), is evaluated before this body, so it still sees the
    // previous ODBCSYSINI. The variables must be set before Reset, which makes an ODBC call.
    setenv("ODBCSYSINI", (folder_ + "/sys").c_str(), 1);
    setenv("ODBCINI", userIni_.c_str(), 1);
    // unixODBC takes the name of the driver file from this variable, so an inherited value could
    // lead it away from the odbcinst.ini written above.
    unsetenv("ODBCINSTINI");
    Reset("", "");
}

PrivateOdbc::~PrivateOdbc() {
    // The error code keeps a failed removal from throwing out of the destructor. The environment
    // variables are not restored.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string PrivateOdbc::DebianDrivers() {
    // An empty variable counts as unset, and an unreadable odbcinst.ini falls through to the
    // search below.
    if (const char* given = std::getenv("ODBCSYSINI"); given && *given) {
        if (std::optional<std::string> drivers = Bytes(std::string(given) + "/odbcinst.ini"))
            return *drivers;
    }
    std::string dir = "/usr/lib/x86_64-linux-gnu/odbc";
    std::error_code ignored;
    // Finds the folder for the machine's architecture:
    // /usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so gives /usr/lib/aarch64-linux-gnu/odbc. Without
    // a match the x86_64 path stays.
    for (const auto& entry : fs::directory_iterator("/usr/lib", ignored))
        if (fs::exists(entry.path() / "odbc/libmaodbc.so", ignored))
            dir = (entry.path() / "odbc").string();
    return "[MariaDB Unicode]\nDescription=MariaDB Connector/ODBC (Unicode)\n"
           "Driver=" +
           dir +
           "/libmaodbc.so\nThreading=0\n\n"
           "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver (ANSI version)\n"
           "Driver=" +
           dir +
           "/psqlodbca.so\nDebug=0\nCommLog=0\n\n"
           "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\n"
           "Driver=" +
           dir +
           "/psqlodbcw.so\nDebug=0\nCommLog=0\n\n"
           "[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=" +
           dir + "/libtdsodbc.so\n";
}

void PrivateOdbc::Reset(const std::optional<std::string>& user,
                        const std::optional<std::string>& system) {
    for (const auto& [path, bytes] : {std::pair{userIni_, user}, std::pair{systemIni_, system}}) {
        std::error_code ignored;
        // remove_all also clears a folder that a test put in the file's place. An empty string
        // then makes an empty file, nullopt makes none.
        fs::remove_all(path, ignored);
        if (bytes) WriteFile(path, *bytes);
    }
    // The driver manager would answer from what it read before for a while;
    // a write of its own, to nowhere, makes it forget.
    SQLWritePrivateProfileString("velmar", nullptr, nullptr, "/dev/null");
}

PrivateOdbc::Snapshot PrivateOdbc::Snap() const {
    return {Bytes(userIni_), Bytes(systemIni_)};
}

PrivateOdbc& ProcessOdbc() {
    // Built on the first call and destroyed at process exit, so call this before any other ODBC
    // use.
    static PrivateOdbc odbc;
    return odbc;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::optional<std::string> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Opening a folder for reading can succeed on Linux, hence the second test. An empty file
    // gives an empty string, not nullopt.
    if (!in || fs::is_directory(path)) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<DataSourceInfo> DriverManagerSources() {
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version must be set before SQLDataSources, which otherwise reports a sequence error.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    std::vector<DataSourceInfo> sources;
    // SQL_FETCH_NEXT stays within the scope the first fetch chose, so each pass can label its
    // sources with its own scope.
    for (auto [first, scope] : {std::pair{SQL_FETCH_FIRST_USER, DsnScope::User},
                                std::pair{SQL_FETCH_FIRST_SYSTEM, DsnScope::System}}) {
        SQLCHAR name[256], driver[256];
        SQLSMALLINT nameLength = 0, driverLength = 0;
        SQLUSMALLINT direction = first;
        while (SQLDataSources(env, direction, name, sizeof name, &nameLength, driver, sizeof driver,
                              &driverLength) == SQL_SUCCESS) {
            sources.push_back({std::string(reinterpret_cast<char*>(name), nameLength),
                               std::string(reinterpret_cast<char*>(driver), driverLength),
                               scope,
                               {}});
            direction = SQL_FETCH_NEXT;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return sources;
}

std::vector<std::string> DriverManagerNames(DsnScope scope) {
    std::vector<std::string> names;
    for (const DataSourceInfo& s : DriverManagerSources())
        if (s.scope == scope) names.push_back(s.name);
    return names;
}

std::vector<std::string> OdbcinstSources(DsnScope scope) {
    const std::string command =
        std::string("odbcinst -q -s ") + (scope == DsnScope::System ? "-l" : "-h") + " 2>/dev/null";
    std::vector<std::string> names;
    // Only lines in brackets count: "[abc]" has 5 characters, and substr(1, 3) gives "abc".
    for (const std::string& line : Lines(RunShell(command).output))
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            names.push_back(line.substr(1, line.size() - 2));
    return names;
}

std::vector<std::string> DriverManagerKeys(DsnScope scope, const std::string& section) {
    ScopeMode mode(scope);
    std::vector<char> buffer(65536);
    // A null key asks for all key names, each ended by a zero byte.
    const int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                             static_cast<int>(buffer.size()), "odbc.ini");
    std::vector<std::string> keys;
    // With "DSN" and "Port" in the buffer, the position goes from 0 to 4 to 9. An empty name ends
    // the list too.
    for (size_t at = 0; n > 0 && at < static_cast<size_t>(n) && buffer[at];) {
        keys.emplace_back(buffer.data() + at);
        at += keys.back().size() + 1;
    }
    return keys;
}

std::optional<std::string> DriverManagerValue(DsnScope scope, const std::string& section,
                                              const std::string& key) {
    // Passed as the default, this unlikely text tells a missing key from one with an empty value.
    constexpr const char* kMissing = "\x01(none)";
    ScopeMode mode(scope);
    std::vector<char> buffer(4096);
    SQLGetPrivateProfileString(section.c_str(), key.c_str(), kMissing, buffer.data(),
                               static_cast<int>(buffer.size()), "odbc.ini");
    const std::string value(buffer.data());
    if (value == kMissing) return std::nullopt;
    return value;
}

Unwritable::Unwritable(const std::string& path) : path_(path) {
    struct stat st {};
    // For a missing path ok_ stays false, and the destructor then does nothing.
    if (stat(path.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    if (geteuid() == 0) {
        immutable_ = SetImmutable(path, true);
        ok_ = immutable_;
    } else {
        // Clears the three write bits and keeps the rest: 0644 becomes 0444, 0755 becomes 0555.
        ok_ = chmod(path.c_str(), mode_ & ~0222u) == 0;
    }
}

Unwritable::~Unwritable() {
    // Undoes only what the constructor achieved: the flag for root, else the saved mode.
    if (immutable_)
        SetImmutable(path_, false);
    else if (ok_)
        chmod(path_.c_str(), mode_);
}

}  // namespace velmar::testing

#include "odbcconfig/dsnstore.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace {

constexpr const char* kOdbcIni = "odbc.ini";
constexpr const char* kOdbcInstIni = "odbcinst.ini";
constexpr const char* kDriverKey = "Driver";
constexpr const char* kDescriptionKey = "Description";
// What the driver manager would misread in a data source name (SQLValidDSN's
// set; unixODBC's SQLWriteDSNToIni refuses them too).
constexpr const char* kForbiddenNameChars = "[]{}(),;?*=!@\\";

// Installer write calls for the fault hook.
int g_failCall = 0;
int g_callCount = 0;

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

const char* ScopeGenitive(DsnScope scope) {
    return scope == DsnScope::System ? "systémovými" : "uživatelskými";
}

// Sets the installer's scope for one operation and always goes back to both.
class ConfigMode {
  public:
    explicit ConfigMode(DsnScope scope) {
        if (!SQLSetConfigMode(scope == DsnScope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN)) {
            SQLSetConfigMode(ODBC_BOTH_DSN);
            throw DsnError(InstallerErrorCode::RequestFailed,
                           "Správce ovladačů ODBC nepřijal volbu souboru datových zdrojů.");
        }
    }
    ~ConfigMode() { SQLSetConfigMode(ODBC_BOTH_DSN); }
    ConfigMode(const ConfigMode&) = delete;
    ConfigMode& operator=(const ConfigMode&) = delete;
};

// The installer's last error; read only right after a call returned FALSE,
// since older records stay behind.
std::string InstallerMessage(InstallerErrorCode& code) {
    DWORD errorCode = 0;
    char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
    WORD length = 0;
    const RETCODE rc = SQLInstallerError(1, &errorCode, message, sizeof message, &length);
    code = static_cast<InstallerErrorCode>(errorCode);
    if ((rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) || message[0] == '\0') {
        if (errorCode == 0) code = InstallerErrorCode::GeneralErr;
        return "neznámá chyba instalátoru ODBC";
    }
    return message;
}

std::string WriteFailed(const std::string& path, const std::string& why) {
    return "Zápis do souboru " + path + " se nezdařil: " + why + ".";
}

// One installer write call, with the fault hook in front of it.
void Call(const std::string& path, const std::function<BOOL()>& call) {
    ++g_callCount;
    if (g_callCount == g_failCall)
        throw DsnError(InstallerErrorCode::WritingSysinfoFailed,
                       WriteFailed(path, "simulovaná chyba"));
    if (!call()) {
        InstallerErrorCode code{};
        const std::string message = InstallerMessage(code);
        throw DsnError(code, WriteFailed(path, message));
    }
}

// A profile string; lists (NULL section or key) come back NUL-separated.
std::string Profile(const char* section, const char* key, const char* file) {
    std::vector<char> buffer(8192);
    for (;;) {
        const int n = SQLGetPrivateProfileString(section, key, "", buffer.data(),
                                                 static_cast<int>(buffer.size()), file);
        const size_t used = n > 0 ? static_cast<size_t>(n) : 0;
        if (used + 1 < buffer.size() || buffer.size() >= (size_t{1} << 24))
            return std::string(buffer.data(), std::min(used, buffer.size()));
        buffer.resize(buffer.size() * 4);
    }
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

const std::string* FindName(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (EqualsIgnoringAsciiCase(n, name)) return &n;
    return nullptr;
}

// The installer's reads create a missing file, so they are only made when it
// exists. The caller has set the scope.
std::vector<std::string> SectionNames(const std::string& path) {
    if (!FileExists(path)) return {};
    return SplitList(Profile(nullptr, nullptr, kOdbcIni));
}

std::optional<DsnDefinition> ReadInMode(const std::string& path, const std::string& name) {
    const std::vector<std::string> names = SectionNames(path);
    const std::string* stored = FindName(names, name);
    if (!stored) return std::nullopt;
    DsnDefinition dsn;
    dsn.name = *stored;
    std::vector<std::string> seen;
    for (const std::string& key : SplitList(Profile(stored->c_str(), nullptr, kOdbcIni))) {
        // The installer answers a repeated key with the first one's value.
        if (FindName(seen, key)) continue;
        seen.push_back(key);
        std::string value = Profile(stored->c_str(), key.c_str(), kOdbcIni);
        if (EqualsIgnoringAsciiCase(key, kDriverKey))
            dsn.driver = std::move(value);
        else if (EqualsIgnoringAsciiCase(key, kDescriptionKey))
            dsn.description = std::move(value);
        else
            dsn.attributes.push_back({key, std::move(value)});
    }
    return dsn;
}

std::string ErrnoReason(int error) {
    switch (error) {
        case EACCES:
            return "nemáte oprávnění";
        case EPERM:
            return "soubor je chráněn proti změnám";
        case EROFS:
            return "souborový systém je jen pro čtení";
        case ENOENT:
            return "soubor neexistuje";
        case EISDIR:
            return "je to adresář";
        default:
            return std::strerror(error);
    }
}

// The bytes of a file before an operation, to put back when it fails.
struct FileCopy {
    std::string path;
    bool existed = false;
    std::string bytes;
};

FileCopy CopyOf(const std::string& path) {
    FileCopy copy{path, false, {}};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!FileExists(path)) return copy;
        throw DsnError(InstallerErrorCode::RequestFailed, "Soubor " + path + " nelze přečíst.");
    }
    copy.existed = true;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw DsnError(InstallerErrorCode::RequestFailed, "Soubor " + path + " nelze přečíst.");
    copy.bytes = bytes.str();
    return copy;
}

// Rewrites the file in place, as the installer does, so its owner and mode
// stay. Returns a problem text, or "".
std::string PutBack(const FileCopy& copy) {
    if (!copy.existed) {
        if (unlink(copy.path.c_str()) != 0 && errno != ENOENT)
            return "Soubor " + copy.path + " se nepodařilo odstranit: " + ErrnoReason(errno) + ".";
        return {};
    }
    const int fd = open(copy.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "Původní obsah souboru " + copy.path +
               " se nepodařilo obnovit: " + ErrnoReason(errno) + ".";
    size_t done = 0;
    while (done < copy.bytes.size()) {
        const ssize_t n = write(fd, copy.bytes.data() + done, copy.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            close(fd);
            return "Původní obsah souboru " + copy.path +
                   " se nepodařilo obnovit: " + ErrnoReason(error) + ".";
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) return "Původní obsah souboru " + copy.path + " se nepodařilo obnovit.";
    return {};
}

// Runs `change`; on any failure the file gets its old bytes back.
void AllOrNothing(const std::string& path, const std::function<void()>& change) {
    const FileCopy before = CopyOf(path);
    try {
        change();
    } catch (const DsnError& e) {
        const std::string problem = PutBack(before);
        if (problem.empty()) throw;
        throw DsnError(e.code(), std::string(e.what()) + " " + problem);
    }
}

bool HasControlChar(const std::string& s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

bool HasBlankAtEnds(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

// `what` names the value in a message: "Popis" or "Hodnota klíče "X"".
std::string ValueProblem(const std::string& what, const std::string& value) {
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return what + " nesmí obsahovat konec řádku.";
    if (HasBlankAtEnds(value)) return what + " nesmí začínat ani končit mezerou.";
    if (value.size() > kMaxValueBytes)
        return what + " je delší než " + std::to_string(kMaxValueBytes) + " bajtů.";
    return {};
}

std::string KeyProblem(const std::string& key) {
    if (key.empty()) return "Některý řádek tabulky má hodnotu, ale nemá klíč.";
    const std::string q = Quoted(key);
    if (EqualsIgnoringAsciiCase(key, kDriverKey) || EqualsIgnoringAsciiCase(key, kDescriptionKey))
        return "Klíč " + q + " se nezadává v tabulce: ovladač a popis mají svá vlastní pole.";
    if (HasControlChar(key)) return "Klíč " + q + " nesmí obsahovat řídicí znaky.";
    if (HasBlankAtEnds(key)) return "Klíč " + q + " nesmí začínat ani končit mezerou.";
    if (key.find('=') != std::string::npos) return "Klíč " + q + " nesmí obsahovat znak \"=\".";
    if (key.front() == '[' || key.front() == ';' || key.front() == '#')
        return "Klíč " + q + " nesmí začínat znakem \"" + key.front() + "\".";
    if (key.size() > kMaxValueBytes)
        return "Klíč " + q + " je delší než " + std::to_string(kMaxValueBytes) + " bajtů.";
    return {};
}

void CheckDefinition(const DsnDefinition& dsn) {
    if (std::string problem = DsnNameProblem(dsn.name); !problem.empty())
        throw DsnError(InstallerErrorCode::InvalidDsn, problem);
    if (dsn.driver.empty()) throw DsnError(InstallerErrorCode::InvalidName, "Vyberte ovladač.");
    if (std::string problem = ValueProblem("Název ovladače", dsn.driver); !problem.empty())
        throw DsnError(InstallerErrorCode::InvalidName, problem);
    if (std::string problem = ValueProblem("Popis", dsn.description); !problem.empty())
        throw DsnError(InstallerErrorCode::InvalidKeywordValue, problem);
    std::vector<std::string> keys;
    for (const DsnAttribute& a : dsn.attributes) {
        if (std::string problem = KeyProblem(a.key); !problem.empty())
            throw DsnError(InstallerErrorCode::InvalidKeywordValue, problem);
        if (FindName(keys, a.key))
            throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                           "Klíč " + Quoted(a.key) + " je v tabulce vícekrát.");
        keys.push_back(a.key);
        if (std::string problem = ValueProblem("Hodnota klíče " + Quoted(a.key), a.value);
            !problem.empty())
            throw DsnError(InstallerErrorCode::InvalidKeywordValue, problem);
    }
}

// The installer may store a value other than the one given (it trims and cuts
// them); what it stored is compared with what was asked for.
void Verify(const std::string& path, const DsnDefinition& dsn) {
    const std::optional<DsnDefinition> stored = ReadInMode(path, dsn.name);
    if (!stored || stored->name != dsn.name)
        throw DsnError(
            InstallerErrorCode::WritingSysinfoFailed,
            "Datový zdroj " + Quoted(dsn.name) + " se do souboru " + path + " nezapsal.");
    auto mismatch = [&](const std::string& key) {
        return DsnError(InstallerErrorCode::WritingSysinfoFailed,
                        "Hodnotu klíče " + Quoted(key) + " nelze do souboru " + path +
                            " uložit tak, jak je zadána.");
    };
    if (stored->driver != dsn.driver) throw mismatch(kDriverKey);
    if (stored->description != dsn.description) throw mismatch(kDescriptionKey);
    for (const DsnAttribute& a : dsn.attributes) {
        auto it = std::find_if(
            stored->attributes.begin(), stored->attributes.end(),
            [&](const DsnAttribute& s) { return EqualsIgnoringAsciiCase(s.key, a.key); });
        if (it == stored->attributes.end() || it->value != a.value) throw mismatch(a.key);
    }
    if (stored->attributes.size() != dsn.attributes.size()) {
        for (const DsnAttribute& s : stored->attributes) {
            const bool wanted = std::any_of(
                dsn.attributes.begin(), dsn.attributes.end(),
                [&](const DsnAttribute& a) { return EqualsIgnoringAsciiCase(s.key, a.key); });
            if (!wanted)
                throw DsnError(
                    InstallerErrorCode::WritingSysinfoFailed,
                    "Klíč " + Quoted(s.key) + " se ze souboru " + path + " nepodařilo odebrat.");
        }
    }
}

void WriteKey(const std::string& path, const std::string& section, const std::string& key,
              const std::string* value) {
    Call(path, [&] {
        return SQLWritePrivateProfileString(section.c_str(), key.c_str(),
                                            value ? value->c_str() : nullptr, kOdbcIni);
    });
}

// A new section (also a renamed one): the installer appends it.
void WriteNewSection(const std::string& path, const DsnDefinition& dsn) {
    Call(path, [&] { return SQLWriteDSNToIni(dsn.name.c_str(), dsn.driver.c_str()); });
    if (!dsn.description.empty()) WriteKey(path, dsn.name, kDescriptionKey, &dsn.description);
    for (const DsnAttribute& a : dsn.attributes) WriteKey(path, dsn.name, a.key, &a.value);
}

// The section keeps its place; keys that are gone are deleted, the rest set.
void RewriteSection(const std::string& path, const DsnDefinition& old, const DsnDefinition& dsn) {
    if (old.driver != dsn.driver) WriteKey(path, dsn.name, kDriverKey, &dsn.driver);
    if (dsn.description.empty()) {
        if (!old.description.empty()) WriteKey(path, dsn.name, kDescriptionKey, nullptr);
    } else if (old.description != dsn.description) {
        WriteKey(path, dsn.name, kDescriptionKey, &dsn.description);
    }
    for (const DsnAttribute& o : old.attributes) {
        const bool kept = std::any_of(
            dsn.attributes.begin(), dsn.attributes.end(),
            [&](const DsnAttribute& a) { return EqualsIgnoringAsciiCase(a.key, o.key); });
        if (!kept) WriteKey(path, dsn.name, o.key, nullptr);
    }
    for (const DsnAttribute& a : dsn.attributes) {
        const bool same = std::any_of(
            old.attributes.begin(), old.attributes.end(),
            [&](const DsnAttribute& o) { return o.key == a.key && o.value == a.value; });
        if (!same) WriteKey(path, dsn.name, a.key, &a.value);
    }
}

}  // namespace

DsnError MissingDsnError(DsnScope scope, const std::string& name) {
    return DsnError(
        InstallerErrorCode::InvalidDsn,
        "Datový zdroj " + Quoted(name) + " mezi " + ScopeGenitive(scope) + " zdroji neexistuje.");
}

std::vector<DriverInfo> InstalledDrivers() {
    std::vector<char> buffer(4096);
    WORD used = 0;
    for (;;) {
        if (!SQLGetInstalledDrivers(buffer.data(), static_cast<WORD>(buffer.size()), &used)) {
            InstallerErrorCode code{};
            const std::string message = InstallerMessage(code);
            throw DsnError(code, "Seznam ovladačů ODBC nelze přečíst: " + message + ".");
        }
        if (used + 2u < buffer.size() || buffer.size() >= 65535) break;
        buffer.resize(std::min<size_t>(buffer.size() * 4, 65535));
    }
    const size_t size = std::min<size_t>(used, buffer.size());
    std::vector<DriverInfo> drivers;
    for (std::string& name : SplitList(std::string(buffer.data(), size))) {
        DriverInfo info;
        info.library = Profile(name.c_str(), kDriverKey, kOdbcInstIni);
        info.description = Profile(name.c_str(), kDescriptionKey, kOdbcInstIni);
        info.name = std::move(name);
        drivers.push_back(std::move(info));
    }
    return drivers;
}

std::vector<DsnSummary> ListDsns(DsnScope scope) {
    return ReadDsnFile(DsnFilePath(scope));
}

std::optional<DsnDefinition> ReadDsn(DsnScope scope, const std::string& name) {
    const std::string path = DsnFilePath(scope);
    if (name.empty() || !FileExists(path)) return std::nullopt;
    ConfigMode mode(scope);
    return ReadInMode(path, name);
}

std::string DsnNameProblem(const std::string& name) {
    if (name.empty()) return "Zadejte název datového zdroje.";
    if (name.size() > kMaxDsnNameBytes)
        return "Název datového zdroje může mít nejvýše 32 bajtů (písmeno s diakritikou zabírá "
               "dva).";
    if (HasBlankAtEnds(name)) return "Název datového zdroje nesmí začínat ani končit mezerou.";
    if (HasControlChar(name)) return "Název datového zdroje nesmí obsahovat řídicí znaky.";
    for (const char ch : name)
        if (std::strchr(kForbiddenNameChars, ch))
            return std::string("Název datového zdroje nesmí obsahovat znak \"") + ch +
                   "\". Nepovolené jsou znaky [ ] { } ( ) , ; ? * = ! @ \\";
    if (!IsValidUtf8(name)) return "Název datového zdroje obsahuje neplatné znaky.";
    return {};
}

std::string ScopeWriteProblem(DsnScope scope) {
    const std::string path = DsnFilePath(scope);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return "Soubor " + path + " nelze použít: " + ErrnoReason(errno) + ".";
        // unixODBC will not create the system file, only the user's.
        if (scope == DsnScope::System)
            return "Soubor systémových datových zdrojů " + path +
                   " neexistuje, systémový datový zdroj nelze uložit.";
        const std::string dir = path.substr(0, path.find_last_of('/') + 1);
        if (access(dir.empty() ? "." : dir.c_str(), W_OK) != 0)
            return "Soubor " + path + " nelze vytvořit: " + ErrnoReason(errno) + ".";
        return {};
    }
    if (!S_ISREG(st.st_mode)) return "Soubor " + path + " není obyčejný soubor.";
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        const int error = errno;
        std::string text = "Do souboru " + path + " nelze zapisovat: " + ErrnoReason(error) + ".";
        if (scope == DsnScope::System && error == EACCES)
            text += " Systémové datové zdroje smí měnit jen správce počítače.";
        return text;
    }
    return {};
}

void CheckDsnForSave(DsnScope scope, const DsnDefinition& dsn, const std::string& replacing) {
    CheckDefinition(dsn);
    if (std::string problem = ScopeWriteProblem(scope); !problem.empty())
        throw DsnError(InstallerErrorCode::RequestFailed, problem);
    const std::string path = DsnFilePath(scope);
    ConfigMode mode(scope);
    const std::vector<std::string> names = SectionNames(path);
    const std::string* old = replacing.empty() ? nullptr : FindName(names, replacing);
    if (!replacing.empty() && !old)
        throw DsnError(InstallerErrorCode::InvalidDsn, "Datový zdroj " + Quoted(replacing) +
                                                           " mezi " + ScopeGenitive(scope) +
                                                           " zdroji už neexistuje.");
    const std::string* taken = FindName(names, dsn.name);
    if (taken && taken != old)
        throw DsnError(InstallerErrorCode::InvalidDsn,
                       "Datový zdroj " + Quoted(*taken) + " mezi " + ScopeGenitive(scope) +
                           " zdroji už existuje. Zvolte jiný název.");
}

void SaveDsn(DsnScope scope, const DsnDefinition& dsn, const std::string& replacing) {
    CheckDsnForSave(scope, dsn, replacing);
    const std::string path = DsnFilePath(scope);
    ConfigMode mode(scope);
    std::optional<DsnDefinition> old;
    if (!replacing.empty()) old = ReadInMode(path, replacing);
    AllOrNothing(path, [&] {
        if (old && old->name == dsn.name) {
            RewriteSection(path, *old, dsn);
        } else {
            // SQLWriteDSNToIni replaces a section whose name differs only in case.
            WriteNewSection(path, dsn);
            if (old && !EqualsIgnoringAsciiCase(old->name, dsn.name))
                Call(path, [&] { return SQLRemoveDSNFromIni(old->name.c_str()); });
        }
        Verify(path, dsn);
        if (old && !EqualsIgnoringAsciiCase(old->name, dsn.name) &&
            FindName(SectionNames(path), old->name))
            throw DsnError(InstallerErrorCode::RemoveDsnFailed,
                           "Datový zdroj " + Quoted(old->name) + " se nepodařilo přejmenovat.");
    });
}

void RemoveDsn(DsnScope scope, const std::string& name) {
    if (name.empty())
        throw DsnError(InstallerErrorCode::InvalidDsn, "Chybí název datového zdroje.");
    if (std::string problem = ScopeWriteProblem(scope); !problem.empty())
        throw DsnError(InstallerErrorCode::RequestFailed, problem);
    const std::string path = DsnFilePath(scope);
    ConfigMode mode(scope);
    const std::vector<std::string> names = SectionNames(path);
    const std::string* stored = FindName(names, name);
    if (!stored) throw MissingDsnError(scope, name);
    AllOrNothing(path, [&] {
        Call(path, [&] { return SQLRemoveDSNFromIni(stored->c_str()); });
        if (FindName(SectionNames(path), *stored))
            throw DsnError(InstallerErrorCode::RemoveDsnFailed,
                           "Datový zdroj " + Quoted(*stored) + " se nepodařilo odebrat.");
    });
}

namespace dsnstore_testing {

void FailInstallerCall(int n) {
    g_failCall = n;
    g_callCount = 0;
}

int InstallerCallCount() {
    return g_callCount;
}

}  // namespace dsnstore_testing

}  // namespace velmar

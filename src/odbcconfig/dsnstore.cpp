#include "odbcconfig/dsnstore.h"

#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "odbcconfig/filereplace.h"
#include "odbcconfig/inifile.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace {

constexpr const char* kOdbcInstIni = "odbcinst.ini";
constexpr const char* kDriverKey = "Driver";
constexpr const char* kDescriptionKey = "Description";
// Where a driver manager on Windows lists the sources; kept up to date where
// a file has it.
constexpr const char* kSourceList = "ODBC Data Sources";
// What the driver manager would misread in a data source name (SQLValidDSN's
// set; unixODBC's SQLWriteDSNToIni refuses them too).
constexpr const char* kForbiddenNameChars = "[]{}(),;?*=!@\\";

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

const char* ScopeGenitive(DsnScope scope) {
    return scope == DsnScope::System ? "systémovými" : "uživatelskými";
}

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

// `what` names the value in a message: "Popis" or "Hodnota klíče "X"". The
// line "key=value" must fit the driver manager's line.
std::string ValueProblem(const std::string& what, const std::string& key,
                         const std::string& value) {
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return what + " nesmí obsahovat konec řádku.";
    if (HasBlankAtEnds(value)) return what + " nesmí začínat ani končit mezerou.";
    const size_t room = kMaxLineBytes - std::min(kMaxLineBytes, key.size() + 1);
    if (value.size() > room) return what + " je delší než " + std::to_string(room) + " bajtů.";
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
    if (key.size() + 1 > kMaxLineBytes)
        return "Klíč " + q + " je delší než " + std::to_string(kMaxLineBytes - 1) + " bajtů.";
    return {};
}

void CheckDefinition(const DsnDefinition& dsn) {
    if (std::string problem = DsnNameProblem(dsn.name); !problem.empty())
        throw DsnError(InstallerErrorCode::InvalidDsn, problem);
    if (dsn.driver.empty()) throw DsnError(InstallerErrorCode::InvalidName, "Vyberte ovladač.");
    if (std::string problem = ValueProblem("Název ovladače", kDriverKey, dsn.driver);
        !problem.empty())
        throw DsnError(InstallerErrorCode::InvalidName, problem);
    if (std::string problem = ValueProblem("Popis", kDescriptionKey, dsn.description);
        !problem.empty())
        throw DsnError(InstallerErrorCode::InvalidKeywordValue, problem);
    std::vector<std::string> keys;
    for (const DsnAttribute& a : dsn.attributes) {
        if (std::string problem = KeyProblem(a.key); !problem.empty())
            throw DsnError(InstallerErrorCode::InvalidKeywordValue, problem);
        for (const std::string& k : keys)
            if (EqualsIgnoringAsciiCase(k, a.key))
                throw DsnError(InstallerErrorCode::InvalidKeywordValue,
                               "Klíč " + Quoted(a.key) + " je v tabulce vícekrát.");
        keys.push_back(a.key);
        if (std::string problem = ValueProblem("Hodnota klíče " + Quoted(a.key), a.key, a.value);
            !problem.empty())
            throw DsnError(InstallerErrorCode::InvalidKeywordValue, problem);
    }
}

// A scope's odbc.ini, read for a change.
struct ScopeFile {
    std::string path;
    bool exists;
    IniFile ini;
};

ScopeFile Load(DsnScope scope) {
    const std::string path = DsnFilePath(scope);
    std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes && errno != ENOENT)
        throw DsnError(InstallerErrorCode::RequestFailed,
                       "Soubor " + path + " nelze přečíst: " + FileErrorText(errno) + ".");
    ScopeFile file{path, bytes.has_value(), IniFile(std::move(bytes).value_or(""))};
    // Whatever were written to it, the driver manager would see none of it.
    if (file.ini.ignored())
        throw DsnError(InstallerErrorCode::RequestFailed,
                       "Správce ovladačů ODBC soubor " + path +
                           " nečte: první řádek, který není prázdný ani komentář, musí být "
                           "[název zdroje] na začátku řádku. Opravte soubor v textovém editoru.");
    return file;
}

// Everything a save checks before it writes; the file it read.
ScopeFile LoadForSave(DsnScope scope, const DsnDefinition& dsn, const std::string& replacing) {
    CheckDefinition(dsn);
    if (std::string problem = ScopeWriteProblem(scope); !problem.empty())
        throw DsnError(InstallerErrorCode::RequestFailed, problem);
    ScopeFile file = Load(scope);
    const IniSection* old = replacing.empty() ? nullptr : file.ini.Find(replacing);
    if (!replacing.empty() && !old)
        throw DsnError(InstallerErrorCode::InvalidDsn, "Datový zdroj " + Quoted(replacing) +
                                                           " mezi " + ScopeGenitive(scope) +
                                                           " zdroji už neexistuje.");
    const IniSection* taken = file.ini.Find(dsn.name);
    if (taken && taken != old)
        throw DsnError(InstallerErrorCode::InvalidDsn,
                       "Datový zdroj " + Quoted(std::string(file.ini.Name(*taken))) + " mezi " +
                           ScopeGenitive(scope) + " zdroji už existuje. Zvolte jiný název.");
    return file;
}

DsnDefinition Definition(const IniFile& ini, const IniSection& section) {
    DsnDefinition dsn;
    dsn.name = ini.Name(section);
    std::vector<std::string_view> seen;
    for (const size_t line : section.entries) {
        const std::string_view key = ini.Key(line);
        // The driver manager answers a repeated key with the first one's value.
        if (key.empty() || std::any_of(seen.begin(), seen.end(), [&](std::string_view k) {
                return EqualsIgnoringAsciiCase(k, key);
            }))
            continue;
        seen.push_back(key);
        std::string value(ini.Value(line));
        if (EqualsIgnoringAsciiCase(key, kDriverKey))
            dsn.driver = std::move(value);
        else if (EqualsIgnoringAsciiCase(key, kDescriptionKey))
            dsn.description = std::move(value);
        else
            dsn.attributes.push_back({std::string(key), std::move(value)});
    }
    return dsn;
}

// What a source is written as: Driver, Description when it has one, its keys.
std::vector<DsnAttribute> Entries(const DsnDefinition& dsn) {
    std::vector<DsnAttribute> entries{{kDriverKey, dsn.driver}};
    if (!dsn.description.empty()) entries.push_back({kDescriptionKey, dsn.description});
    entries.insert(entries.end(), dsn.attributes.begin(), dsn.attributes.end());
    return entries;
}

std::string Line(const std::string& key, const std::string& value) {
    return key + "=" + value;
}

// `dsn` over the section `old`: a line whose key and value stay is kept as it
// is, a changed one rewritten in its place, one whose key is gone removed; new
// keys follow the last one. Its comments and blank lines stay.
void RewriteSection(const IniFile& ini, const IniSection& old, const DsnDefinition& dsn,
                    IniEdit& edit) {
    if (ini.Name(old) != dsn.name) edit.Replace(old.header, "[" + dsn.name + "]");
    const std::vector<DsnAttribute> wanted = Entries(dsn);
    std::vector<bool> placed(wanted.size());
    for (const size_t line : old.entries) {
        const std::string_view key = ini.Key(line);
        if (key.empty()) continue;
        const auto it = std::find_if(wanted.begin(), wanted.end(), [&](const DsnAttribute& w) {
            return EqualsIgnoringAsciiCase(w.key, key);
        });
        // A key that is gone goes with its repeats, which would answer next.
        if (it == wanted.end()) {
            edit.Remove(line);
            continue;
        }
        // A repeat is never read while the first line is there.
        if (placed[it - wanted.begin()]) continue;
        placed[it - wanted.begin()] = true;
        // Driver and Description keep the file's spelling; a key typed in
        // another case is written so.
        const bool fixed = it->key == kDriverKey || it->key == kDescriptionKey;
        const std::string spelled = fixed ? std::string(key) : it->key;
        if (key != spelled || ini.Value(line) != it->value)
            edit.Replace(line, Line(spelled, it->value));
    }
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!placed[i]) edit.Insert(old.contentEnd, Line(wanted[i].key, wanted[i].value));
}

// A new section at the end, after a blank line.
void AppendSection(const IniFile& ini, const DsnDefinition& dsn, IniEdit& edit) {
    const size_t end = ini.lines().size();
    if (end > 0 && ini.lines().back().kind != IniLine::Kind::Blank) edit.Insert(end, "");
    edit.Insert(end, "[" + dsn.name + "]");
    for (const DsnAttribute& a : Entries(dsn)) edit.Insert(end, Line(a.key, a.value));
}

// The section with its lines and the blank lines after them; comments before
// the next section stay with it.
void RemoveSection(const IniFile& ini, const IniSection& section, IniEdit& edit) {
    size_t line = section.header;
    for (; line < section.contentEnd; ++line) edit.Remove(line);
    for (; line < section.end && ini.lines()[line].kind == IniLine::Kind::Blank; ++line)
        edit.Remove(line);
}

// The source's line in [ODBC Data Sources], where the file has that list: a
// new source gets one, an edited one keeps it with its new name (and driver,
// where it named the old one), a removed one loses it.
void UpdateSourceList(const IniFile& ini, const IniSection* old, const DsnDefinition* dsn,
                      IniEdit& edit) {
    const IniSection* list = ini.Find(kSourceList);
    if (!list || list == old) return;
    if (!dsn) {
        for (const size_t line : list->entries)
            if (EqualsIgnoringAsciiCase(ini.Key(line), ini.Name(*old))) edit.Remove(line);
        return;
    }
    if (!old) {
        if (!ini.Entry(*list, dsn->name))
            edit.Insert(list->contentEnd, Line(dsn->name, dsn->driver));
        return;
    }
    const std::optional<size_t> line = ini.Entry(*list, ini.Name(*old));
    if (!line) return;
    const std::optional<size_t> oldDriver = ini.Entry(*old, kDriverKey);
    const std::string value(oldDriver && ini.Value(*line) == ini.Value(*oldDriver)
                                ? std::string_view(dsn->driver)
                                : ini.Value(*line));
    if (ini.Key(*line) != dsn->name || ini.Value(*line) != value)
        edit.Replace(*line, Line(dsn->name, value));
}

// unixODBC keeps what SQLGetPrivateProfileString read for about 20 s and
// forgets it only when it writes a file itself; the driver manager and the
// drivers read a source's keys through it when they connect. An empty write
// to /dev/null makes it forget, so that a connection reads what was saved.
void ForgetDriverManagerCache() {
    SQLWritePrivateProfileString("velmar", nullptr, nullptr, "/dev/null");
}

void Write(const ScopeFile& file, const IniEdit& edit) {
    const std::string problem =
        ReplaceFile(file.path, edit.Result(),
                    file.exists ? std::optional<std::string>(file.ini.text()) : std::nullopt);
    if (!problem.empty())
        throw DsnError(InstallerErrorCode::WritingSysinfoFailed,
                       "Zápis do souboru " + file.path + " se nezdařil: " + problem + ".");
    ForgetDriverManagerCache();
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
    if (name.empty()) return std::nullopt;
    std::optional<std::string> bytes = ReadFileBytes(DsnFilePath(scope));
    if (!bytes) return std::nullopt;
    const IniFile ini(std::move(*bytes));
    const IniSection* section = ini.Find(name);
    if (!section) return std::nullopt;
    return Definition(ini, *section);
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
    // The file is replaced, not rewritten: its folder takes the new one.
    const std::string folder = ReplacementFolder(path);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return "Soubor " + path + " nelze použít: " + FileErrorText(errno) + ".";
        // The driver manager creates the user's file, never the system one.
        if (scope == DsnScope::System)
            return "Soubor systémových datových zdrojů " + path +
                   " neexistuje, systémový datový zdroj nelze uložit.";
        if (access(folder.c_str(), W_OK) != 0)
            return "Soubor " + path + " nelze vytvořit: " + FileErrorText(errno) + ".";
        return {};
    }
    if (!S_ISREG(st.st_mode)) return "Soubor " + path + " není obyčejný soubor.";
    std::string text;
    int error = 0;
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        error = errno;
        text = "Do souboru " + path + " nelze zapisovat: " + FileErrorText(error) + ".";
    } else if (access(folder.c_str(), W_OK) != 0) {
        error = errno;
        text = "Soubor " + path + " nelze uložit, do adresáře " + folder +
               " nelze zapisovat: " + FileErrorText(error) + ".";
    } else {
        return {};
    }
    if (scope == DsnScope::System && error == EACCES)
        text += " Systémové datové zdroje smí měnit jen správce počítače.";
    return text;
}

void SaveDsn(DsnScope scope, const DsnDefinition& dsn, const std::string& replacing) {
    const ScopeFile file = LoadForSave(scope, dsn, replacing);
    const IniSection* old = replacing.empty() ? nullptr : file.ini.Find(replacing);
    IniEdit edit(file.ini);
    UpdateSourceList(file.ini, old, &dsn, edit);
    if (old)
        RewriteSection(file.ini, *old, dsn, edit);
    else
        AppendSection(file.ini, dsn, edit);
    Write(file, edit);
}

void RemoveDsn(DsnScope scope, const std::string& name) {
    if (name.empty())
        throw DsnError(InstallerErrorCode::InvalidDsn, "Chybí název datového zdroje.");
    if (std::string problem = ScopeWriteProblem(scope); !problem.empty())
        throw DsnError(InstallerErrorCode::RequestFailed, problem);
    const ScopeFile file = Load(scope);
    const IniSection* section = file.ini.Find(name);
    if (!section) throw MissingDsnError(scope, name);
    IniEdit edit(file.ini);
    UpdateSourceList(file.ini, section, nullptr, edit);
    RemoveSection(file.ini, *section, edit);
    Write(file, edit);
}

}  // namespace velmar

#include "odbcconfig/dsnstore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "odbcconfig/inifile.h"
#include "platform/files.h"
#include "platform/odbc.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace {

constexpr const char* kOdbcInstIni = "odbcinst.ini";
constexpr const char* kDriverKey = DsnDefinition::kDriverKey;
constexpr const char* kDescriptionKey = DsnDefinition::kDescriptionKey;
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
    if (DsnDefinition::IsOwnField(key))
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
    DsnScope scope;
    std::string path;
    bool exists;
    IniFile ini;
};

ScopeFile Load(DsnScope scope, const std::string& path) {
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes && errno != ENOENT)
        throw DsnError(InstallerErrorCode::RequestFailed, "Soubor " + path + " nelze přečíst: " +
                                                              platform::FileErrorText(errno) + ".");
    ScopeFile file{scope, path, bytes.has_value(), IniFile(std::move(bytes).value_or(""))};
    // Whatever were written to it, the driver manager would see none of it.
    if (file.ini.ignored())
        throw DsnError(InstallerErrorCode::RequestFailed,
                       "Správce ovladačů ODBC soubor " + path +
                           " nečte: první řádek, který není prázdný ani komentář, musí být "
                           "[název zdroje] na začátku řádku. Opravte soubor v textovém editoru.");
    return file;
}

// A section the driver manager reads otherwise than its lines are written:
// a change made line by line would not be the change it reads.
DsnError MisreadError(const ScopeFile& file, const IniSection& section) {
    const std::vector<IniLine>& lines = file.ini.lines();
    size_t first = *section.misread, last = first;
    while (lines[first].continues) --first;
    while (last + 1 < lines.size() && lines[last + 1].continues) ++last;
    const std::string_view bytes =
        std::string_view(file.ini.text())
            .substr(lines[first].begin, lines[last].next - lines[first].begin);
    const std::string why = bytes.find('\0') != std::string_view::npos
                                ? "obsahuje nulový bajt, za kterým nic nečte"
                                : "je delší než " + std::to_string(kMaxLineBytes) +
                                      " bajtů a čte jej po částech jako několik řádků";
    return DsnError(InstallerErrorCode::RequestFailed,
                    "Správce ovladačů ODBC čte řádek " +
                        std::to_string(file.ini.LineNumber(*section.misread)) + " souboru " +
                        file.path + " jinak, než je zapsán: " + why + ". Datový zdroj " +
                        Quoted(std::string(file.ini.Name(section))) +
                        " proto program nemění; opravte řádek v textovém editoru.");
}

// The section that `name` stands for: the first of that name without regard
// to case, the one the driver manager uses. Nullptr when there is none.
// Throws when the name is exactly that of a later one, which the driver
// manager never uses, or when the section cannot be changed as it is read.
const IniSection* Section(const ScopeFile& file, const std::string& name) {
    const IniSection* first = file.ini.Find(name);
    if (!first) return nullptr;
    if (file.ini.Name(*first) != name) {
        for (const IniSection& s : file.ini.sections())
            if (&file.ini.sections()[s.first] == first && file.ini.Name(s) == name)
                throw ShadowedDsnError(file.scope, name, std::string(file.ini.Name(*first)));
    }
    if (first->misread) throw MisreadError(file, *first);
    return first;
}

DsnError GoneDsnError(DsnScope scope, const std::string& name) {
    return DsnError(InstallerErrorCode::InvalidDsn, "Datový zdroj " + Quoted(name) + " mezi " +
                                                        ScopeGenitive(scope) +
                                                        " zdroji už neexistuje.");
}

// A new name must not be one the driver manager would take for another source.
void CheckNameFree(const ScopeFile& file, const std::string& name, const IniSection* own) {
    const IniSection* taken = file.ini.Find(name);
    if (taken && taken != own)
        throw DsnError(InstallerErrorCode::InvalidDsn,
                       "Datový zdroj " + Quoted(std::string(file.ini.Name(*taken))) + " mezi " +
                           ScopeGenitive(file.scope) + " zdroji už existuje. Zvolte jiný název.");
}

DsnDefinition Definition(const IniFile& ini, const IniSection& section) {
    std::vector<DsnAttribute> entries;
    for (const size_t line : section.entries)
        if (!ini.Key(line).empty())
            entries.push_back({std::string(ini.Key(line)), std::string(ini.Value(line))});
    return DsnDefinition::FromEntries(std::string(ini.Name(section)), entries);
}

std::string Line(const std::string& key, const std::string& value) {
    return key + "=" + value;
}

// The header with another name, and whatever else the line holds (blanks,
// a comment after the bracket) as it was.
std::string RenamedHeader(const ScopeFile& file, const IniSection& section,
                          const std::string& name) {
    const IniLine& line = file.ini.lines()[section.header];
    const std::string& text = file.ini.text();
    std::string header =
        text.substr(line.begin, line.keyAt - line.begin) + name +
        text.substr(line.keyAt + line.keySize, line.eol - line.keyAt - line.keySize);
    // Cutting the comment would change bytes nobody asked to change.
    if (header.size() > kMaxLineBytes)
        throw DsnError(InstallerErrorCode::InvalidDsn,
                       "Řádek " + std::to_string(file.ini.LineNumber(section.header)) +
                           " souboru " + file.path + " by s novým názvem byl delší než " +
                           std::to_string(kMaxLineBytes) +
                           " bajtů a správce ovladačů ODBC by jej nečetl celý. Zkraťte komentář "
                           "za názvem zdroje v textovém editoru.");
    return header;
}

// `dsn` over the section `old`: a line whose key and value stay is kept as it
// is, a changed one rewritten in its place, one whose key is gone removed; new
// keys follow the last one. Its comments and blank lines stay.
void RewriteSection(const ScopeFile& file, const IniSection& old, const DsnDefinition& dsn,
                    IniEdit& edit) {
    const IniFile& ini = file.ini;
    if (ini.Name(old) != dsn.name) edit.Replace(old.header, RenamedHeader(file, old, dsn.name));
    const std::vector<DsnAttribute> wanted = dsn.Entries();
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
    for (const DsnAttribute& a : dsn.Entries()) edit.Insert(end, Line(a.key, a.value));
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
void UpdateSourceList(const ScopeFile& file, const IniSection* old, const DsnDefinition* dsn,
                      IniEdit& edit) {
    const IniFile& ini = file.ini;
    const IniSection* list = ini.Find(kSourceList);
    if (!list || list == old) return;
    if (list->misread) throw MisreadError(file, *list);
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

// The file with `section` holding `dsn`, and its line in the source list.
std::string Rewritten(const ScopeFile& file, const IniSection& section, const DsnDefinition& dsn) {
    CheckNameFree(file, dsn.name, &section);
    IniEdit edit(file.ini);
    UpdateSourceList(file, &section, &dsn, edit);
    RewriteSection(file, section, dsn, edit);
    return edit.Result();
}

// The person's changes, from `original` to `edited`, put onto `current`:
// what the person left alone stays as `current` has it. A key the person
// changed that `current` has changed otherwise is a conflict, and stays as
// `current` has it.
DsnDefinition ApplyChanges(const DsnDefinition& original, const DsnDefinition& edited,
                           DsnDefinition current, std::vector<DsnConflict>& conflicts) {
    std::vector<DsnAttribute> touched = edited.Entries();
    for (const DsnAttribute& o : original.Entries())
        if (!edited.Find(o.key)) touched.push_back(o);
    for (const DsnAttribute& t : touched) {
        const std::optional<DsnAttribute> before = original.Find(t.key);
        const std::optional<DsnAttribute> wanted = edited.Find(t.key);
        // Left alone (a key typed in another case is a change).
        if (before == wanted) continue;
        const std::optional<std::string> was = original.Value(t.key);
        const std::optional<std::string> want = edited.Value(t.key);
        const std::optional<std::string> now = current.Value(t.key);
        if (now != was && now != want) {
            conflicts.push_back({t.key, was, now, want});
            continue;
        }
        current.Set(wanted ? wanted->key : t.key, want, true);
    }
    return current;
}

std::string ConflictText(const std::string& name, const std::string& path,
                         const std::vector<DsnConflict>& conflicts) {
    std::string text = "Datový zdroj " + Quoted(name) + " v souboru " + path +
                       " mezitím změnil někdo jiný, a to i u klíčů, které měníte vy:";
    for (const DsnConflict& c : conflicts) {
        text += "\n" + c.key + ": původně " + (c.original ? Quoted(*c.original) : "chyběl") +
                ", v souboru nyní " + (c.theirs ? Quoted(*c.theirs) : "chybí") + ", vaše " +
                (c.yours ? "hodnota " + Quoted(*c.yours) : std::string("odebrání"));
    }
    return text;
}

// unixODBC keeps what SQLGetPrivateProfileString read for about 20 s and
// forgets it only when it writes a file itself; the driver manager and the
// drivers read a source's keys through it when they connect. An empty write
// to /dev/null makes it forget, so that a connection reads what was saved.
void ForgetDriverManagerCache() {
    SQLWritePrivateProfileString("velmar", nullptr, nullptr, "/dev/null");
}

// Another writer that keeps changing the file between our reading and our
// rename is given up on after this many tries.
constexpr int kMaxTries = 10;

// One change of a scope's file: `change` makes the new bytes from the file as
// it is (or throws, and nothing is written). It runs under our lock, so that
// no writer of this program comes between the reading and the replacing; a
// writer that takes no lock and changes the file meanwhile has it run again
// on what it wrote.
void Modify(DsnScope scope, const std::function<std::string(const ScopeFile&)>& change) {
    if (std::string problem = ScopeWriteProblem(scope); !problem.empty())
        throw DsnError(InstallerErrorCode::RequestFailed, problem);
    const std::string path = DsnFilePath(scope);
    const platform::FolderLock lock(path);
    if (!lock.problem().empty())
        throw DsnError(InstallerErrorCode::RequestFailed,
                       "Soubor " + path + " nelze změnit: " + lock.problem() + ".");
    for (int tries = 1;; ++tries) {
        const ScopeFile file = Load(scope, path);
        const std::optional<std::string> previous =
            file.exists ? std::optional<std::string>(file.ini.text()) : std::nullopt;
        const platform::Replacement done =
            platform::ReplaceWholeFile(path, change(file), {.previous = &previous});
        if (!done.problem.empty())
            throw DsnError(InstallerErrorCode::WritingSysinfoFailed,
                           "Zápis do souboru " + path + " se nezdařil: " + done.problem + ".");
        if (!done.changedMeanwhile) break;
        if (tries == kMaxTries)
            throw DsnError(InstallerErrorCode::WritingSysinfoFailed,
                           "Soubor " + path +
                               " během ukládání stále mění jiný program; nic se neuložilo. "
                               "Zkuste to znovu.");
    }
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
    const std::string path = DsnFilePath(scope);
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    const ScopeFile file{scope, path, true, IniFile(std::move(*bytes))};
    const IniSection* section = Section(file, name);
    if (!section) return std::nullopt;
    return Definition(file.ini, *section);
}

DsnError ShadowedDsnError(DsnScope scope, const std::string& name, const std::string& shadowedBy) {
    return DsnError(InstallerErrorCode::InvalidDsn,
                    "Datový zdroj " + Quoted(name) + " mezi " + ScopeGenitive(scope) +
                        " zdroji správce ovladačů ODBC nikdy nepoužije: v souboru " +
                        DsnFilePath(scope) + " mu předchází zdroj " + Quoted(shadowedBy) +
                        " se stejným názvem (velká a malá písmena správce ovladačů nerozlišuje) "
                        "a použije vždy ten první. Program zastíněný zdroj nemění ani neruší; "
                        "sloučte nebo přejmenujte oba zdroje v textovém editoru.");
}

std::string DsnTwinNote(DsnScope scope, const std::string& name) {
    const std::string path = DsnFilePath(scope);
    const IniFile ini(platform::ReadWholeFile(path).value_or(""));
    const IniSection* first = ini.Find(name);
    if (!first) return {};
    std::vector<std::string> twins;
    for (const IniSection& s : ini.sections())
        if (&ini.sections()[s.first] == first && &s != first)
            twins.push_back(Quoted(std::string(ini.Name(s))));
    if (twins.empty()) return {};
    std::string listed = twins[0];
    for (size_t i = 1; i < twins.size(); ++i) listed += ", " + twins[i];
    const std::string used = Quoted(std::string(ini.Name(*first)));
    return "V souboru " + path + " je po zdroji " + used +
           (twins.size() == 1 ? " ještě zdroj " : " ještě zdroje ") + listed +
           " se stejným názvem (velká a malá písmena správce ovladačů ODBC nerozlišuje). Správce "
           "ovladačů používá jen první z nich, " +
           used + ", a jen ten program změní. Až zdroj " + used +
           " zrušíte nebo přejmenujete, začne správce ovladačů pod jeho názvem používat zdroj " +
           twins[0] + ".";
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
    const std::string folder = platform::FolderOf(platform::LinkTarget(path));
    const std::optional<bool> regular = platform::IsRegularFile(path);
    if (!regular) {
        if (errno != ENOENT)
            return "Soubor " + path + " nelze použít: " + platform::FileErrorText(errno) + ".";
        // The driver manager creates the user's file, never the system one.
        if (scope == DsnScope::System)
            return "Soubor systémových datových zdrojů " + path +
                   " neexistuje, systémový datový zdroj nelze uložit.";
        if (const int error = platform::WriteAccess(folder, false))
            return "Soubor " + path + " nelze vytvořit: " + platform::FileErrorText(error) + ".";
        return {};
    }
    if (!*regular) return "Soubor " + path + " není obyčejný soubor.";
    std::string text;
    int error = 0;
    if ((error = platform::WriteAccess(path, true))) {
        text = "Do souboru " + path + " nelze zapisovat: " + platform::FileErrorText(error) + ".";
    } else if ((error = platform::WriteAccess(folder, false))) {
        text = "Soubor " + path + " nelze uložit, do adresáře " + folder +
               " nelze zapisovat: " + platform::FileErrorText(error) + ".";
    } else {
        return {};
    }
    if (scope == DsnScope::System && error == EACCES)
        text += " Systémové datové zdroje smí měnit jen správce počítače.";
    return text;
}

void SaveDsn(DsnScope scope, const DsnDefinition& dsn, const std::string& replacing) {
    CheckDefinition(dsn);
    Modify(scope, [&](const ScopeFile& file) {
        IniEdit edit(file.ini);
        if (replacing.empty()) {
            CheckNameFree(file, dsn.name, nullptr);
            UpdateSourceList(file, nullptr, &dsn, edit);
            AppendSection(file.ini, dsn, edit);
            return edit.Result();
        }
        const IniSection* old = Section(file, replacing);
        if (!old) throw GoneDsnError(scope, replacing);
        return Rewritten(file, *old, dsn);
    });
}

void SaveDsnChanges(DsnScope scope, const DsnDefinition& original, const DsnDefinition& edited) {
    CheckDefinition(edited);
    Modify(scope, [&](const ScopeFile& file) {
        const IniSection* section = Section(file, original.name);
        if (!section) throw GoneDsnError(scope, original.name);
        const DsnDefinition current = Definition(file.ini, *section);
        std::vector<DsnConflict> conflicts;
        // A name another writer respelled stays so, unless the person renamed it.
        DsnDefinition wanted = ApplyChanges(original, edited, current, conflicts);
        wanted.name = edited.name == original.name ? current.name : edited.name;
        if (!conflicts.empty()) {
            const std::string text = ConflictText(current.name, file.path, conflicts);
            throw DsnConflictError(text, std::move(conflicts));
        }
        return Rewritten(file, *section, wanted);
    });
}

void RemoveDsn(DsnScope scope, const std::string& name) {
    if (name.empty())
        throw DsnError(InstallerErrorCode::InvalidDsn, "Chybí název datového zdroje.");
    Modify(scope, [&](const ScopeFile& file) {
        const IniSection* section = Section(file, name);
        if (!section) throw MissingDsnError(scope, name);
        IniEdit edit(file.ini);
        UpdateSourceList(file, section, nullptr, edit);
        RemoveSection(file.ini, *section, edit);
        return edit.Result();
    });
}

bool DsnDefinition::IsOwnField(std::string_view key) {
    return EqualsIgnoringAsciiCase(key, kDriverKey) ||
           EqualsIgnoringAsciiCase(key, kDescriptionKey);
}

std::optional<DsnAttribute> DsnDefinition::Find(std::string_view key) const {
    if (EqualsIgnoringAsciiCase(key, kDriverKey))
        return driver.empty() ? std::nullopt : std::optional(DsnAttribute{kDriverKey, driver});
    if (EqualsIgnoringAsciiCase(key, kDescriptionKey))
        return description.empty() ? std::nullopt
                                   : std::optional(DsnAttribute{kDescriptionKey, description});
    for (const DsnAttribute& a : attributes)
        if (EqualsIgnoringAsciiCase(a.key, key)) return a;
    return std::nullopt;
}

std::optional<std::string> DsnDefinition::Value(std::string_view key) const {
    std::optional<DsnAttribute> found = Find(key);
    return found ? std::optional(std::move(found->value)) : std::nullopt;
}

void DsnDefinition::Set(std::string_view key, const std::optional<std::string>& value,
                        bool respell) {
    if (EqualsIgnoringAsciiCase(key, kDriverKey)) {
        driver = value.value_or("");
        return;
    }
    if (EqualsIgnoringAsciiCase(key, kDescriptionKey)) {
        description = value.value_or("");
        return;
    }
    const auto it = std::find_if(attributes.begin(), attributes.end(), [&](const DsnAttribute& a) {
        return EqualsIgnoringAsciiCase(a.key, key);
    });
    if (!value) {
        if (it != attributes.end()) attributes.erase(it);
    } else if (it == attributes.end()) {
        attributes.push_back({std::string(key), *value});
    } else {
        it->value = *value;
        if (respell) it->key = key;
    }
}

std::vector<DsnAttribute> DsnDefinition::Entries() const {
    std::vector<DsnAttribute> entries;
    if (!driver.empty()) entries.push_back({kDriverKey, driver});
    if (!description.empty()) entries.push_back({kDescriptionKey, description});
    entries.insert(entries.end(), attributes.begin(), attributes.end());
    return entries;
}

DsnDefinition DsnDefinition::FromEntries(std::string name,
                                         const std::vector<DsnAttribute>& entries) {
    DsnDefinition dsn;
    dsn.name = std::move(name);
    std::vector<std::string_view> seen;
    for (const DsnAttribute& e : entries) {
        if (std::any_of(seen.begin(), seen.end(),
                        [&](std::string_view k) { return EqualsIgnoringAsciiCase(k, e.key); }))
            continue;
        seen.push_back(e.key);
        dsn.Set(e.key, e.value);
    }
    return dsn;
}

}  // namespace velmar

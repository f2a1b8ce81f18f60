// Data sources written into a private configuration and read back by the
// driver manager itself (SQLDataSources, SQLGetPrivateProfileString) and by
// unixODBC's own tool; every byte outside the changed section stays, and a
// failed change leaves the file as it was.
#include "odbcconfig/dsnstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "odbcconfig/dsntemplates.h"
#include "platform/odbc.h"
#include "support/failing_files.h"
#include "support/private_odbc.h"
#include "support/shell.h"
#include "utils/text.h"

using namespace velmar;
using namespace velmar::testing;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Comments and odd spacing that the installer's own rewrite would not keep:
// only a byte-for-byte restore brings them back.
const std::string kUserFile =
    "; kept by hand\n"
    "[alpha]\n"
    "Driver = MariaDB Unicode\n"
    "Description=First source\n"
    "SERVER=db1.example\n"
    "  PORT   =  3306  \n"
    "Custom=value;with#marks\n"
    "\n"
    "# between sections\n"
    "[beta]\n"
    "Driver=PostgreSQL ANSI\n"
    "Servername=db2.example\n"
    "\n"
    "[gamma]\n"
    "Driver=FreeTDS\n"
    "Server=db3.example\n";

const std::string kSystemFile =
    "[sysone]\n"
    "Driver=MariaDB Unicode\n"
    "SERVER=sys.example\n";

const char* ScopeName(DsnScope scope) {
    return scope == DsnScope::System ? "system" : "user";
}

Names OurNames(DsnScope scope) {
    Names names;
    for (const DsnSummary& s : ListDsns(scope)) names.push_back(s.name);
    return names;
}

// Our list, the driver manager and unixODBC's own tool name these sources.
void ExpectListed(DsnScope scope, const Names& expected) {
    EXPECT_EQ(OurNames(scope), expected);
    EXPECT_EQ(DriverManagerNames(scope), expected);
    EXPECT_EQ(OdbcinstSources(scope), expected);
}

// The driver manager reads exactly these keys and values for the source.
void ExpectDriverManagerReads(DsnScope scope, const DsnDefinition& dsn) {
    SCOPED_TRACE("the driver manager's reading of " + dsn.name);
    Names keys{"Driver"};
    EXPECT_EQ(DriverManagerValue(scope, dsn.name, "Driver"), dsn.driver);
    if (!dsn.description.empty()) {
        keys.push_back("Description");
        EXPECT_EQ(DriverManagerValue(scope, dsn.name, "Description"), dsn.description);
    }
    for (const DsnAttribute& a : dsn.attributes) {
        keys.push_back(a.key);
        EXPECT_EQ(DriverManagerValue(scope, dsn.name, a.key), a.value) << a.key;
    }
    // Keys are compared without regard to case, as the driver manager does;
    // how they are spelled is the file's business.
    Names read = DriverManagerKeys(scope, dsn.name);
    for (Names* list : {&keys, &read}) {
        for (std::string& key : *list) key = AsciiUpper(key);
        std::sort(list->begin(), list->end());
    }
    EXPECT_EQ(read, keys);
}

// The DsnError that `call` throws: its message ("" for none) and code.
struct Thrown {
    std::string message;
    InstallerErrorCode code{};
};
Thrown ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DsnError& e) {
        return {e.what(), e.code()};
    }
    return {};
}

// The names in the folder of `path`, sorted: no temporary file is left there.
Names FolderEntries(const std::string& path) {
    Names names;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

DsnDefinition Dsn(const std::string& name, std::vector<DsnAttribute> attributes = {},
                  const std::string& description = {}) {
    return {name, "MariaDB Unicode", description, std::move(attributes)};
}

void ExpectSame(const std::optional<DsnDefinition>& read, const DsnDefinition& expected) {
    ASSERT_TRUE(read) << expected.name;
    EXPECT_EQ(read->name, expected.name);
    EXPECT_EQ(read->driver, expected.driver);
    EXPECT_EQ(read->description, expected.description);
    EXPECT_EQ(read->attributes, expected.attributes);
}

// `odbcinst -j`'s answer for one of its lines ("USER DATA SOURCES").
std::string OdbcinstPath(const std::string& label) {
    const std::string text = RunShell("odbcinst -j 2>/dev/null").output;
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const size_t start = text.find(": ", at) + 2;
    return text.substr(start, text.find('\n', start) - start);
}

class DsnStore : public ::testing::Test {
  protected:
    PrivateOdbc& odbc = ProcessOdbc();
    FailingFiles files;
    void SetUp() override { odbc.Reset(kUserFile, kSystemFile); }
    // Drivers read their keys in the installer's current mode: after any
    // operation, failed ones too, it must be both scopes again.
    void TearDown() override {
        UWORD mode = 99;
        EXPECT_TRUE(SQLGetConfigMode(&mode));
        EXPECT_EQ(mode, ODBC_BOTH_DSN);
    }
};

TEST_F(DsnStore, FilesAreWhereUnixOdbcLooks) {
    EXPECT_EQ(DsnFilePath(DsnScope::User), odbc.userIni());
    EXPECT_EQ(OdbcinstPath("USER DATA SOURCES"), odbc.userIni());
    EXPECT_EQ(OdbcinstPath("SYSTEM DATA SOURCES"), DsnFilePath(DsnScope::System));
    EXPECT_EQ(OdbcinstPath("DRIVERS"), DriverFilePath());

    // Without $ODBCINI the passwd entry's home counts, not $HOME.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", odbc.folder().c_str(), 1);
    unsetenv("ODBCINI");
    const std::string ours = DsnFilePath(DsnScope::User);
    const std::string unixodbcs = OdbcinstPath("USER DATA SOURCES");
    setenv("ODBCINI", odbc.userIni().c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(ours, unixodbcs);
    EXPECT_NE(ours, odbc.folder() + "/.odbc.ini");
}

TEST_F(DsnStore, ReadsEveryKeyAndTheDrivers) {
    ExpectSame(
        ReadDsn(DsnScope::User, "ALPHA"),
        Dsn("alpha", {{"SERVER", "db1.example"}, {"PORT", "3306"}, {"Custom", "value;with#marks"}},
            "First source"));
    EXPECT_FALSE(ReadDsn(DsnScope::System, "alpha"));
    Names drivers;
    for (const DriverInfo& d : InstalledDrivers()) drivers.push_back(d.name);
    EXPECT_EQ(drivers,
              (Names{"MariaDB Unicode", "PostgreSQL ANSI", "PostgreSQL Unicode", "FreeTDS"}));
}

// A valid name is stored exactly and read back by the driver manager as
// given; an invalid one is refused with its reason before anything is written.
TEST_F(DsnStore, NamesTheDriverManagerWouldMisreadAreRefused) {
    const std::string tooLong =
        "Název datového zdroje může mít nejvýše 32 bajtů (písmeno s diakritikou zabírá dva).";
    const std::string blank = "Název datového zdroje nesmí začínat ani končit mezerou.";
    struct Case {
        std::string name;
        std::string message;  // "" for a valid name
    };
    std::vector<Case> cases{
        {"velmar", ""},
        {"Účetnictví 2024", ""},
        {"a-b_c.d'e\"f#g/h", ""},
        {std::string(32, 'x'), ""},
        {"", "Zadejte název datového zdroje."},
        {" lead", blank},
        {"trail ", blank},
        {"a\tb", "Název datového zdroje nesmí obsahovat řídicí znaky."},
        {std::string(33, 'x'), tooLong},
        {"\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C"
         "\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C\xC4\x8C",
         tooLong},
        {"a\xC4", "Název datového zdroje obsahuje neplatné znaky."},
    };
    for (const char ch : std::string("[]{}(),;?*=!@\\"))
        cases.push_back({std::string("a") + ch + "b",
                         std::string("Název datového zdroje nesmí obsahovat znak \"") + ch +
                             "\". Nepovolené jsou znaky [ ] { } ( ) , ; ? * = ! @ \\"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateOdbc::Snapshot before = odbc.Snap();
        files.FailCall(0);
        const Thrown error = ErrorOf([&] { SaveDsn(DsnScope::User, Dsn(c.name)); });
        EXPECT_EQ(error.message, c.message);
        if (c.message.empty()) {
            const Names listed = DriverManagerNames(DsnScope::User);
            EXPECT_NE(std::find(listed.begin(), listed.end(), c.name), listed.end());
            const Names tool = OdbcinstSources(DsnScope::User);
            EXPECT_NE(std::find(tool.begin(), tool.end(), c.name), tool.end());
            ExpectDriverManagerReads(DsnScope::User, Dsn(c.name));
        } else {
            EXPECT_EQ(error.code, InstallerErrorCode::InvalidDsn);
            EXPECT_EQ(files.Calls(), 0);
            EXPECT_TRUE(odbc.Snap() == before);
        }
    }
}

TEST_F(DsnStore, BadKeysAndValuesAreRefused) {
    struct Case {
        const char* what;
        std::string key, value, message;
    };
    const std::vector<Case> cases{
        {"empty key", "", "x", "nemá klíč"},
        {"blank around key", " K", "x", "mezerou"},
        {"= in key", "K=V", "x", "znak \"=\""},
        {"section bracket", "[K", "x", "znakem \"[\""},
        {"comment ;", ";K", "x", "znakem \";\""},
        {"comment #", "#K", "x", "znakem \"#\""},
        {"Driver in table", "driver", "x", "svá vlastní pole"},
        {"Description in table", "DESCRIPTION", "x", "svá vlastní pole"},
        {"same key twice", "server", "x", "vícekrát"},
        {"line break", "K", "a\nb", "konec řádku"},
        {"blank around value", "K", " a", "mezerou"},
        {"line the driver manager would cut", "DATABASE", std::string(991, 'v'),
         "Hodnota klíče \"DATABASE\" je delší než 990 bajtů."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrivateOdbc::Snapshot before = odbc.Snap();
        files.FailCall(0);
        const DsnDefinition dsn = Dsn("alpha", {{"SERVER", "h"}, {c.key, c.value}});
        const Thrown error = ErrorOf([&] { SaveDsn(DsnScope::User, dsn, "alpha"); });
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        EXPECT_EQ(error.code, InstallerErrorCode::InvalidKeywordValue);
        EXPECT_EQ(files.Calls(), 0);
        EXPECT_TRUE(odbc.Snap() == before);
    }
}

TEST_F(DsnStore, CreateEditRenameDeleteInEachScope) {
    for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
        SCOPED_TRACE(ScopeName(scope));
        odbc.Reset(kUserFile, kSystemFile);
        const DsnScope other = scope == DsnScope::User ? DsnScope::System : DsnScope::User;
        const Names initial =
            scope == DsnScope::User ? Names{"alpha", "beta", "gamma"} : Names{"sysone"};
        auto with = [&](const std::string& name) {
            Names names = initial;
            names.push_back(name);
            return names;
        };
        const std::optional<std::string> otherBefore = Bytes(odbc.ini(other));

        const DsnDefinition created =
            Dsn("new_src", {{"SERVER", "10.0.0.1"}, {"PORT", "3307"}}, "Nový");
        SaveDsn(scope, created);
        ExpectSame(ReadDsn(scope, "new_src"), created);
        ExpectDriverManagerReads(scope, created);
        ExpectListed(scope, with("new_src"));

        // Edit: a value changed, a key gone, a key added, the description cleared.
        DsnDefinition edited = Dsn("new_src", {{"SERVER", "10.0.0.2"}, {"DATABASE", "velmar"}});
        SaveDsn(scope, edited, "new_src");
        ExpectSame(ReadDsn(scope, "new_src"), edited);
        ExpectDriverManagerReads(scope, edited);

        // The first source keeps its place and its keys when edited.
        DsnDefinition first = *ReadDsn(scope, initial.front());
        first.attributes.push_back({"OPTION", "3"});
        SaveDsn(scope, first, initial.front());
        ExpectListed(scope, with("new_src"));
        ExpectDriverManagerReads(scope, first);

        edited.name = "renamed";
        SaveDsn(scope, edited, "new_src");
        EXPECT_FALSE(ReadDsn(scope, "new_src"));
        ExpectDriverManagerReads(scope, edited);
        ExpectListed(scope, with("renamed"));

        // Only the case changes: unixODBC sees one name, so it is rewritten, not doubled.
        edited.name = "Renamed";
        SaveDsn(scope, edited, "renamed");
        ExpectDriverManagerReads(scope, edited);
        ExpectListed(scope, with("Renamed"));

        RemoveDsn(scope, "RENAMED");
        ExpectListed(scope, initial);
        // The other scope's file was never written.
        EXPECT_EQ(Bytes(odbc.ini(other)), otherBefore);
    }
}

// An edit keeps the other sources as they were, key for key.
TEST_F(DsnStore, EditChangesOnlyItsOwnSection) {
    const std::vector<DsnDefinition> before{
        Dsn("alpha", {{"SERVER", "db1.example"}, {"PORT", "3306"}, {"Custom", "value;with#marks"}},
            "First source"),
        {"gamma", "FreeTDS", "", {{"Server", "db3.example"}}},
    };
    const DsnDefinition beta{
        "beta", "PostgreSQL ANSI", "", {{"Servername", "elsewhere"}, {"Port", "5433"}}};
    SaveDsn(DsnScope::User, beta, "beta");
    ExpectDriverManagerReads(DsnScope::User, beta);
    for (const DsnDefinition& d : before) ExpectDriverManagerReads(DsnScope::User, d);
}

TEST_F(DsnStore, ExistingNamesAreNotOverwritten) {
    const PrivateOdbc::Snapshot before = odbc.Snap();
    EXPECT_EQ(ErrorOf([] { SaveDsn(DsnScope::User, Dsn("ALPHA")); }).message,
              "Datový zdroj \"alpha\" mezi uživatelskými zdroji už existuje. Zvolte jiný název.");
    EXPECT_EQ(ErrorOf([] { SaveDsn(DsnScope::User, Dsn("Beta"), "alpha"); }).message,
              "Datový zdroj \"beta\" mezi uživatelskými zdroji už existuje. Zvolte jiný název.");
    EXPECT_EQ(ErrorOf([] { RemoveDsn(DsnScope::System, "alpha"); }).message,
              "Datový zdroj \"alpha\" mezi systémovými zdroji neexistuje.");
    EXPECT_TRUE(odbc.Snap() == before);
    // The same name in the other scope is no conflict.
    SaveDsn(DsnScope::System, Dsn("alpha"));
    ExpectListed(DsnScope::System, {"sysone", "alpha"});
}

TEST_F(DsnStore, SameNameInBothScopesStaysApart) {
    SaveDsn(DsnScope::System, Dsn("twin", {{"SERVER", "sys"}}));
    SaveDsn(DsnScope::User, Dsn("twin", {{"SERVER", "usr"}}));
    const std::optional<std::string> system = Bytes(odbc.systemIni());
    SaveDsn(DsnScope::User, Dsn("twin", {{"SERVER", "usr2"}}), "twin");
    EXPECT_EQ(Bytes(odbc.systemIni()), system);
    ExpectDriverManagerReads(DsnScope::System, Dsn("twin", {{"SERVER", "sys"}}));

    const std::optional<std::string> user = Bytes(odbc.userIni());
    RemoveDsn(DsnScope::System, "twin");
    EXPECT_EQ(Bytes(odbc.userIni()), user);
    ExpectListed(DsnScope::System, {"sysone"});
    ExpectListed(DsnScope::User, {"alpha", "beta", "gamma", "twin"});
    ExpectDriverManagerReads(DsnScope::User, Dsn("twin", {{"SERVER", "usr2"}}));
}

TEST_F(DsnStore, FailedWritesLeaveBothFilesAsTheyWere) {
    struct Case {
        const char* what;
        std::string situation;
        DsnScope scope;
        std::string operation;
        std::string message;
    };
    const std::string missing = "neexistuje, systémový datový zdroj nelze uložit";
    const std::string locked = "nelze zapisovat";
    const std::vector<Case> cases{
        {"system file missing: create", "missing", DsnScope::System, "create", missing},
        {"system file missing: remove", "missing", DsnScope::System, "remove", missing},
        {"system file unwritable: create", "locked", DsnScope::System, "create", locked},
        {"system file unwritable: edit", "locked", DsnScope::System, "edit", locked},
        {"system file unwritable: remove", "locked", DsnScope::System, "remove", locked},
        {"user file unwritable: edit", "locked", DsnScope::User, "edit", locked},
        {"user file is a folder: create", "folder", DsnScope::User, "create",
         "není obyčejný soubor"},
        // Junk before the first section: the driver manager reads no source
        // of this file, a new one neither.
        {"user file the driver manager ignores: create", "ignored", DsnScope::User, "create",
         "nečte"},
        // The file is replaced: its folder must take a new one.
        {"user folder unwritable: create", "locked folder", DsnScope::User, "create", locked},
        {"user folder unwritable: edit", "locked folder", DsnScope::User, "edit", locked},
        {"user folder unwritable: remove", "locked folder", DsnScope::User, "remove", locked},
    };
    Names notLocked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        odbc.Reset(kUserFile, kSystemFile);
        const std::string path = odbc.ini(c.scope);
        if (c.situation == "missing" || c.situation == "folder") fs::remove(path);
        if (c.situation == "folder") fs::create_directory(path);
        if (c.situation == "ignored") WriteFile(path, "junk\n" + kUserFile);
        std::unique_ptr<Unwritable> lock;
        if (c.situation.starts_with("locked")) {
            lock = std::make_unique<Unwritable>(
                c.situation == "locked" ? path : fs::path(path).parent_path().string());
            if (!lock->ok()) {
                notLocked.push_back(c.what);
                continue;
            }
        }
        const std::string existing = c.scope == DsnScope::System ? "sysone" : "alpha";
        const PrivateOdbc::Snapshot before = odbc.Snap();
        const Names entries = FolderEntries(path);
        const Thrown error = ErrorOf([&] {
            if (c.operation == "create") SaveDsn(c.scope, Dsn("fresh", {{"SERVER", "x"}}));
            if (c.operation == "edit") SaveDsn(c.scope, Dsn(existing, {{"SERVER", "x"}}), existing);
            if (c.operation == "remove") RemoveDsn(c.scope, existing);
        });
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
        EXPECT_EQ(error.code, InstallerErrorCode::RequestFailed);
        EXPECT_TRUE(odbc.Snap() == before);
        EXPECT_EQ(fs::is_directory(path), c.situation == "folder");
        EXPECT_EQ(fs::exists(path), c.situation != "missing");
        EXPECT_EQ(ScopeWriteProblem(c.scope).empty(), c.situation == "ignored");
        EXPECT_EQ(FolderEntries(path), entries);
    }
    if (!notLocked.empty()) GTEST_SKIP() << "cannot make a file unwritable here: " << notLocked[0];
}

// A user file of three parts: the section of "beta" between what comes
// before and after it, written out by hand, with that section as each change
// must leave it.
struct LayoutCase {
    const char* what;
    std::string before, section, after;
    std::string edited;   // Port 5434, Servername gone, Database added
    std::string renamed;  // the same keys under the name "delta"
    Names names;          // the sources, "beta" second
    bool symlink = false;
};

std::string Crlf(std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.replace(at, 1, "\r\n");
    return text;
}

std::vector<LayoutCase> LayoutCases() {
    LayoutCase comments{
        "comments and blank lines",
        "; kept by hand\n# about alpha\n[alpha]\nDriver=MariaDB Unicode\nSERVER=a\n\n",
        "[beta] ; the copy\nDriver = PostgreSQL ANSI\n; why 5433\n  Port   =  5433  "
        "\nServername=db2\n\n\n",
        "# before gamma\n\n[gamma]\nDriver=FreeTDS\nServer=db3\n",
        "[beta] ; the copy\nDriver = PostgreSQL ANSI\n; why 5433\nPort=5434\nDatabase=velmar\n\n\n",
        "[delta] ; the copy\nDriver = PostgreSQL ANSI\n; why 5433\n  Port   =  5433  "
        "\nServername=db2\n\n\n",
        {"alpha", "beta", "gamma"}};
    LayoutCase crlf = comments;
    crlf.what = "CRLF line endings";
    for (std::string* part :
         {&crlf.before, &crlf.section, &crlf.after, &crlf.edited, &crlf.renamed})
        *part = Crlf(*part);
    LayoutCase link = comments;
    link.what = "the user file a symlink";
    link.symlink = true;
    return {
        comments,
        crlf,
        link,
        {"odd case",
         "[ALPHA]\ndriver=MariaDB Unicode\n\n",
         "[ BeTa ]\t# a note\nDRIVER=PostgreSQL ANSI\nport=5433\nSERVERNAME=db2\n",
         "; tail comment\n[Gamma]\nDRIVER=FreeTDS\n",
         "[ BeTa ]\t# a note\nDRIVER=PostgreSQL ANSI\nport=5434\nDatabase=velmar\n",
         "[ delta ]\t# a note\nDRIVER=PostgreSQL ANSI\nport=5433\nSERVERNAME=db2\n",
         {"ALPHA", "BeTa", "Gamma"}},
        {"no line end at the end",
         "[alpha]\nDriver=MariaDB Unicode\n\n",
         "[beta]\nDriver=PostgreSQL ANSI\nPort=5433\nServername=db2",
         "",
         "[beta]\nDriver=PostgreSQL ANSI\nPort=5434\nDatabase=velmar\n",
         "[delta]\nDriver=PostgreSQL ANSI\nPort=5433\nServername=db2",
         {"alpha", "beta"}},
        {"a CR LF file cut short after the CR",
         Crlf("[alpha]\nDriver=MariaDB Unicode\n\n"),
         "[beta]\r\nDriver=PostgreSQL ANSI\r\nPort=5433\r",
         "",
         "[beta]\r\nDriver=PostgreSQL ANSI\r\nPort=5434\r\nDatabase=velmar\r\n",
         "[delta]\r\nDriver=PostgreSQL ANSI\r\nPort=5433\r",
         {"alpha", "beta"}},
    };
}

// Create, edit, rename and delete change the lines of one section (a new one
// at the end; a comment on the header line stays with a new name); the
// driver manager reads exactly the result.
TEST_F(DsnStore, ChangesKeepEveryOtherByte) {
    for (const LayoutCase& c : LayoutCases()) {
        const std::string original = c.before + c.section + c.after;
        const std::string eol = c.section.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        const std::string file = c.symlink ? odbc.folder() + "/elsewhere/odbc.ini" : odbc.userIni();
        for (const std::string operation : {"create", "edit", "rename", "delete"}) {
            SCOPED_TRACE(std::string(c.what) + ": " + operation);
            odbc.Reset(original, kSystemFile);
            if (c.symlink) {
                fs::remove(odbc.userIni());
                fs::create_directories(fs::path(file).parent_path());
                WriteFile(file, original);
                fs::create_symlink("../elsewhere/odbc.ini", odbc.userIni());
            }
            const std::string stored = c.names[1];
            const DsnDefinition read = *ReadDsn(DsnScope::User, "beta");
            Names names = c.names;
            std::string expected;
            if (operation == "create") {
                const DsnDefinition fresh = Dsn("fresh", {{"SERVER", "x"}});
                SaveDsn(DsnScope::User, fresh);
                expected = original + (original.ends_with('\n') ? "" : eol) + eol + "[fresh]" +
                           eol + "Driver=MariaDB Unicode" + eol + "SERVER=x" + eol;
                names.push_back("fresh");
                ExpectDriverManagerReads(DsnScope::User, fresh);
            } else if (operation == "edit") {
                DsnDefinition edited = read;
                edited.attributes = {{read.attributes[0].key, "5434"}, {"Database", "velmar"}};
                SaveDsn(DsnScope::User, edited, "beta");
                expected = c.before + c.edited + c.after;
                ExpectDriverManagerReads(DsnScope::User, edited);
            } else if (operation == "rename") {
                DsnDefinition renamed = read;
                renamed.name = "delta";
                SaveDsn(DsnScope::User, renamed, "beta");
                expected = c.before + c.renamed + c.after;
                names[1] = "delta";
                ExpectDriverManagerReads(DsnScope::User, renamed);
            } else {
                RemoveDsn(DsnScope::User, "beta");
                expected = c.before + c.after;
                names.erase(names.begin() + 1);
            }
            EXPECT_EQ(Bytes(file), expected);
            ExpectListed(DsnScope::User, names);
            EXPECT_EQ(Bytes(odbc.systemIni()), kSystemFile);
            EXPECT_EQ(FolderEntries(file), Names{"odbc.ini"});
            if (c.symlink) {
                EXPECT_TRUE(fs::is_symlink(odbc.userIni()));
                EXPECT_EQ(fs::read_symlink(odbc.userIni()), "../elsewhere/odbc.ini");
            }
            EXPECT_EQ(stored, c.names[1]);
        }
    }
}

// Where the file has the list of sources, the source's line in it changes
// with the source, and nothing else there.
TEST_F(DsnStore, SourceListFollowsTheSource) {
    odbc.Reset(
        "[ODBC Data Sources]\nalpha=MariaDB Unicode\nbeta = PostgreSQL ANSI\n; mine\n\n"
        "[alpha]\nDriver=MariaDB Unicode\n\n[beta]\nDriver=PostgreSQL ANSI\n",
        kSystemFile);
    SaveDsn(DsnScope::User, Dsn("fresh"));
    EXPECT_EQ(Bytes(odbc.userIni()),
              "[ODBC Data Sources]\nalpha=MariaDB Unicode\nbeta = PostgreSQL ANSI\n"
              "fresh=MariaDB Unicode\n; mine\n\n"
              "[alpha]\nDriver=MariaDB Unicode\n\n[beta]\nDriver=PostgreSQL ANSI\n\n"
              "[fresh]\nDriver=MariaDB Unicode\n");
    SaveDsn(DsnScope::User, {"gamma", "PostgreSQL ANSI", "", {}}, "beta");
    SaveDsn(DsnScope::User, Dsn("FRESH", {{"SERVER", "h"}}), "fresh");
    RemoveDsn(DsnScope::User, "alpha");
    EXPECT_EQ(Bytes(odbc.userIni()),
              "[ODBC Data Sources]\ngamma=PostgreSQL ANSI\nFRESH=MariaDB Unicode\n; mine\n\n"
              "[gamma]\nDriver=PostgreSQL ANSI\n\n"
              "[FRESH]\nDriver=MariaDB Unicode\nSERVER=h\n");
    ExpectListed(DsnScope::User, {"gamma", "FRESH"});
}

// The driver manager reads the first of a repeated key: the first line takes
// a new value, and a key that is gone goes with all its lines.
TEST_F(DsnStore, RepeatedKeys) {
    odbc.Reset("[a]\nDriver=MariaDB Unicode\nPORT=1\nport=2\nSERVER=h\nserver=g\n", kSystemFile);
    ExpectSame(ReadDsn(DsnScope::User, "a"), Dsn("a", {{"PORT", "1"}, {"SERVER", "h"}}));
    SaveDsn(DsnScope::User, Dsn("a", {{"PORT", "3"}}), "a");
    EXPECT_EQ(Bytes(odbc.userIni()), "[a]\nDriver=MariaDB Unicode\nPORT=3\nport=2\n");
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "a", "PORT"), "3");
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "a", "SERVER"), std::nullopt);
}

// A line of 999 bytes is the longest the driver manager reads whole.
TEST_F(DsnStore, LongestValueIsReadWhole) {
    const DsnDefinition dsn = Dsn("long", {{"DATABASE", std::string(990, 'd')}});
    SaveDsn(DsnScope::User, dsn);
    ExpectDriverManagerReads(DsnScope::User, dsn);
}

TEST_F(DsnStore, ReplacedFileKeepsOwnerAndMode) {
    ASSERT_EQ(chmod(odbc.userIni().c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(odbc.userIni().c_str(), 4321, 4322), 0);
    }
    SaveDsn(DsnScope::User, Dsn("fresh"));
    struct stat st {};
    ASSERT_EQ(stat(odbc.userIni().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }

    // A new file: as the umask says.
    odbc.Reset(std::nullopt, kSystemFile);
    const mode_t umaskBefore = umask(027);
    SaveDsn(DsnScope::User, Dsn("fresh"));
    umask(umaskBefore);
    ASSERT_EQ(stat(odbc.userIni().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each step of writing the file fails in turn: the file stays as it was (a
// missing one missing), no temporary file is left, and the message says so.
TEST_F(DsnStore, FailingWriteStepsLeaveTheFile) {
    for (const std::string operation : {"create", "create the file", "edit", "rename", "delete"}) {
        SCOPED_TRACE(operation);
        odbc.Reset(operation == "create the file" ? std::nullopt : std::optional(kUserFile),
                   kSystemFile);
        const PrivateOdbc::Snapshot before = odbc.Snap();
        const Names entries = FolderEntries(odbc.userIni());
        auto run = [&] {
            if (operation.starts_with("create"))
                SaveDsn(DsnScope::User, Dsn("fresh", {{"SERVER", "a"}}, "d"));
            if (operation == "edit")
                SaveDsn(DsnScope::User, Dsn("alpha", {{"SERVER", "b"}}), "alpha");
            if (operation == "rename") SaveDsn(DsnScope::User, Dsn("moved"), "alpha");
            if (operation == "delete") RemoveDsn(DsnScope::User, "alpha");
        };
        int failing = 1;
        for (;; ++failing) {
            ASSERT_LT(failing, 20);
            files.FailCall(failing);
            const Thrown error = ErrorOf(run);
            if (error.message.empty()) break;
            SCOPED_TRACE("step " + std::to_string(failing));
            EXPECT_TRUE(
                error.message.starts_with("Zápis do souboru " + odbc.userIni() + " se nezdařil: "))
                << error.message;
            EXPECT_NE(error.message.find("chyba vstupu a výstupu"), std::string::npos)
                << error.message;
            EXPECT_EQ(error.code, InstallerErrorCode::WritingSysinfoFailed);
            EXPECT_TRUE(odbc.Snap() == before);
            EXPECT_EQ(FolderEntries(odbc.userIni()), entries);
        }
        // Create the temporary file, write, flush, close, read the file again,
        // rename, flush the folder; an existing file's owner and mode besides.
        EXPECT_EQ(failing, operation == "create the file" ? 8 : 10);
        EXPECT_FALSE(odbc.Snap() == before);
    }
}

// psqlODBC URL-decodes ConnSettings: '+' and '%' in an offered value would
// change it. The offered keys pass the same checks as typed ones.
TEST_F(DsnStore, OfferedValuesSurviveTheDrivers) {
    EXPECT_EQ(FamilyOfDriver("MariaDB Unicode", "/usr/lib/x/odbc/libmaodbc.so"),
              DriverFamily::MariaDb);
    EXPECT_EQ(FamilyOfDriver("PostgreSQL ANSI", "psqlodbca.so"), DriverFamily::PostgreSql);
    EXPECT_EQ(FamilyOfDriver("FreeTDS", "libtdsodbc.so"), DriverFamily::FreeTds);
    for (const DriverFamily f :
         {DriverFamily::MariaDb, DriverFamily::PostgreSql, DriverFamily::FreeTds}) {
        const std::vector<DsnAttribute> keys = TemplateAttributes(f);
        EXPECT_GE(keys.size(), 3u);
        for (const DsnAttribute& a : keys) {
            EXPECT_FALSE(KeyExplanation(f, a.key).empty()) << a.key;
            EXPECT_EQ(a.value.find_first_of("+%"), std::string::npos) << a.value;
        }
    }
    const std::vector<DsnAttribute> pg = TemplateAttributes(DriverFamily::PostgreSql);
    EXPECT_TRUE(std::any_of(pg.begin(), pg.end(), [](const DsnAttribute& a) {
        return a.key == "ConnSettings" && a.value == "SET client_encoding TO 'WIN1250'";
    }));
    const DsnDefinition dsn{"pg", "PostgreSQL ANSI", "", pg};
    SaveDsn(DsnScope::User, dsn);
    ExpectDriverManagerReads(DsnScope::User, dsn);
}

// [Sales], [SALES] and [Sales] again: the driver manager uses the first for
// every spelling. The first is edited and removed as chosen, and the driver
// manager reads back just that; a shadowed one is refused and nothing changes.
TEST_F(DsnStore, CaseTwinsActOnTheChosenSectionOnly) {
    const std::string first = "[Sales]\nDriver=MariaDB Unicode\nDATABASE=accdb\n\n";
    const std::string rest =
        "[SALES]\nDriver=PostgreSQL "
        "ANSI\nDATABASE=accdb2\n\n[Sales]\nDriver=FreeTDS\nDATABASE=db3\n";
    odbc.Reset(first + rest, kSystemFile);
    Names shadows;
    for (const DsnSummary& s : ListDsns(DsnScope::User))
        shadows.push_back(s.name + "<" + s.shadowedBy);
    EXPECT_EQ(shadows, (Names{"Sales<", "SALES<Sales", "Sales<Sales"}));

    // Only the exact spelling of a later one names it; the same spelling
    // twice is told apart by the listing, which the windows go by.
    const DsnDefinition shadowed{"SALES", "PostgreSQL ANSI", "", {{"DATABASE", "accdb2"}}};
    const std::vector<std::pair<const char*, std::function<void()>>> refused{
        {"read", [] { ReadDsn(DsnScope::User, "SALES"); }},
        {"edit", [&] { SaveDsnChanges(DsnScope::User, shadowed, Dsn("SALES")); }},
        {"rewrite", [] { SaveDsn(DsnScope::User, Dsn("SALES"), "SALES"); }},
        {"remove", [] { RemoveDsn(DsnScope::User, "SALES"); }},
    };
    for (const auto& [what, call] : refused) {
        SCOPED_TRACE(what);
        const Thrown error = ErrorOf(call);
        EXPECT_TRUE(error.message.starts_with(
            "Datový zdroj \"SALES\" mezi uživatelskými zdroji správce ovladačů ODBC nikdy "
            "nepoužije: v souboru " +
            odbc.userIni() + " mu předchází zdroj \"Sales\""))
            << error.message;
        EXPECT_EQ(Bytes(odbc.userIni()), first + rest);
    }
    EXPECT_EQ(
        DsnTwinNote(DsnScope::User, "sales"),
        "V souboru " + odbc.userIni() +
            " je po zdroji \"Sales\" ještě zdroje \"SALES\", \"Sales\" se stejným názvem "
            "(velká a malá písmena správce ovladačů ODBC nerozlišuje). Správce ovladačů "
            "používá jen první z nich, \"Sales\", a jen ten program změní. Až zdroj \"Sales\" "
            "zrušíte nebo přejmenujete, začne správce ovladačů pod jeho názvem používat "
            "zdroj \"SALES\".");
    EXPECT_EQ(DsnTwinNote(DsnScope::System, "sysone"), "");

    const DsnDefinition read = *ReadDsn(DsnScope::User, "Sales");
    EXPECT_EQ(read.attributes, (std::vector<DsnAttribute>{{"DATABASE", "accdb"}}));
    SaveDsnChanges(DsnScope::User, read, Dsn("Sales", {{"DATABASE", "changed"}}));
    EXPECT_EQ(Bytes(odbc.userIni()),
              "[Sales]\nDriver=MariaDB Unicode\nDATABASE=changed\n\n" + rest);
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "SALES", "DATABASE"), "changed");

    RemoveDsn(DsnScope::User, "Sales");
    EXPECT_EQ(Bytes(odbc.userIni()), rest);
    EXPECT_EQ(DriverManagerNames(DsnScope::User), (Names{"SALES", "Sales"}));
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "Sales", "DATABASE"), "accdb2");
}

// A section holding a line the driver manager reads in pieces (or cut at a
// NUL byte) is neither read for a change nor changed, with the line's
// number; the other sources of the file are, and the driver manager still
// lists what our listing lists.
TEST_F(DsnStore, LinesTheDriverManagerReadsOtherwiseAreLeftAlone) {
    using namespace std::string_literals;
    const std::string file = "[A]\nDriver=MariaDB Unicode\n#" + std::string(998, 'c') +
                             "[Evil]\nDriver=FreeTDS\n[B]\nDriver=MariaDB Unicode\nSERVER=b\n"
                             "[C]\nDriver=FreeTDS\nSERVER=x\0y\n"s;
    odbc.Reset(file, kSystemFile);
    const std::string longLine = "Správce ovladačů ODBC čte řádek 3 souboru " + odbc.userIni() +
                                 " jinak, než je zapsán: je delší než 999 bajtů a čte jej po "
                                 "částech jako několik řádků. Datový zdroj ";
    struct Case {
        std::string name, message;
    };
    for (const Case& c : {Case{"A", longLine + "\"A\" proto program nemění"},
                          Case{"Evil", longLine + "\"Evil\" proto program nemění"},
                          Case{"C", "Správce ovladačů ODBC čte řádek 10 souboru " + odbc.userIni() +
                                        " jinak, než je zapsán: obsahuje nulový bajt"}}) {
        SCOPED_TRACE(c.name);
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { ReadDsn(DsnScope::User, c.name); },
                 [&] { SaveDsn(DsnScope::User, Dsn(c.name), c.name); },
                 [&] { RemoveDsn(DsnScope::User, c.name); }}) {
            const Thrown error = ErrorOf(call);
            EXPECT_TRUE(error.message.starts_with(c.message)) << error.message;
            EXPECT_EQ(Bytes(odbc.userIni()), file);
        }
    }
    EXPECT_EQ(ErrorOf([] { SaveDsn(DsnScope::User, Dsn("EVIL")); }).message,
              "Datový zdroj \"Evil\" mezi uživatelskými zdroji už existuje. Zvolte jiný název.");

    const DsnDefinition b = *ReadDsn(DsnScope::User, "B");
    SaveDsnChanges(DsnScope::User, b, Dsn("B", {{"SERVER", "b2"}}));
    std::string expected = file;
    expected.replace(expected.find("SERVER=b\n"), 9, "SERVER=b2\n");
    EXPECT_EQ(Bytes(odbc.userIni()), expected);
    ExpectListed(DsnScope::User, {"A", "Evil", "B", "C"});
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "Evil", "Driver"), "FreeTDS");

    // A rename that would push a header's comment past the driver manager's line.
    odbc.Reset("[b] ;" + std::string(990, 'c') + "\nDriver=FreeTDS\n", kSystemFile);
    const PrivateOdbc::Snapshot before = odbc.Snap();
    const Thrown error = ErrorOf([] { SaveDsn(DsnScope::User, Dsn("longer_name"), "b"); });
    EXPECT_EQ(error.message, "Řádek 1 souboru " + odbc.userIni() +
                                 " by s novým názvem byl delší než 999 bajtů a správce ovladačů "
                                 "ODBC by jej nečetl celý. Zkraťte komentář za názvem zdroje v "
                                 "textovém editoru.");
    EXPECT_TRUE(odbc.Snap() == before);
}

// The file as another writer leaves it between our reading of a source (the
// dialog opening) and our save: what it wrote stays, and the person's
// change is made on it.
struct OtherWriter {
    const char* what;
    std::string from, to;  // replaced in the user file
};

const std::vector<OtherWriter> kOtherWriters{
    {"a key added", "SERVER=db1.example\n", "SERVER=db1.example\nCHARSET=utf8mb4\n"},
    {"a key changed", "  PORT   =  3306  \n", "PORT=3307\n"},
    {"a key removed", "Custom=value;with#marks\n", ""},
    {"a whole section added", "# between sections\n",
     "[delta]\nDriver=FreeTDS\nServer=db4\n\n# between sections\n"},
    {"the source's name respelled", "[alpha]\n", "[Alpha]\n"},
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(DsnStore, AnEditKeepsWhatAnotherWriterWrote) {
    for (const OtherWriter& w : kOtherWriters) {
        SCOPED_TRACE(w.what);
        odbc.Reset(kUserFile, kSystemFile);
        const DsnDefinition read = *ReadDsn(DsnScope::User, "alpha");
        DsnDefinition edited = read;
        // Retyped in another case: written as typed.
        edited.attributes[0] = {"Server", "changed.example"};
        edited.description = "Nový popis";
        const std::string theirs = Replaced(kUserFile, w.from, w.to);
        WriteFile(odbc.userIni(), theirs);
        SaveDsnChanges(DsnScope::User, read, edited);
        EXPECT_EQ(Bytes(odbc.userIni()),
                  Replaced(Replaced(theirs, "SERVER=db1.example", "Server=changed.example"),
                           "Description=First source", "Description=Nový popis"));
        const std::string name = w.to == "[Alpha]\n" ? "Alpha" : "alpha";
        EXPECT_EQ(DriverManagerValue(DsnScope::User, name, "SERVER"), "changed.example");
        EXPECT_EQ(DriverManagerValue(DsnScope::User, name, "Description"), "Nový popis");
    }
    // The same done while our save is under way, right before its rename:
    // the file is read again and the change made on what was written.
    odbc.Reset(kUserFile, kSystemFile);
    const DsnDefinition read = *ReadDsn(DsnScope::User, "beta");
    files.BeforeCompare([&] {
        WriteFile(odbc.userIni(), Replaced(kUserFile, "Servername=db2.example\n",
                                           "Servername=db2.example\nPort=5433\n"));
    });
    SaveDsnChanges(DsnScope::User, read, {"beta", "PostgreSQL ANSI", "popis", read.attributes});
    EXPECT_EQ(Bytes(odbc.userIni()),
              Replaced(kUserFile, "Servername=db2.example\n",
                       "Servername=db2.example\nPort=5433\nDescription=popis\n"));
}

// A key the person changed that another writer changed otherwise is not
// written: the save is refused with both values, and the file stays as the
// other writer left it. Where both made the same change there is nothing to
// choose.
TEST_F(DsnStore, KeysBothChangedAreRefusedWithBothValues) {
    const DsnDefinition read = *ReadDsn(DsnScope::User, "alpha");
    struct Case {
        const char* what;
        OtherWriter theirs;
        std::vector<DsnAttribute> yours;  // alpha's keys as the person leaves them
        std::vector<DsnConflict> conflicts;
        std::string line;  // of the message
    };
    const std::string server = "db1.example", custom = "value;with#marks";
    const std::vector<Case> cases{
        {"both changed",
         {"", "  PORT   =  3306  \n", "PORT=3307\n"},
         {{"SERVER", server}, {"PORT", "3308"}, {"Custom", custom}},
         {{"PORT", "3306", "3307", "3308"}},
         "\nPORT: původně \"3306\", v souboru nyní \"3307\", vaše hodnota \"3308\""},
        {"changed there, removed here",
         {"", "Custom=value;with#marks\n", "Custom=other\n"},
         {{"SERVER", server}, {"PORT", "3306"}},
         {{"Custom", custom, "other", std::nullopt}},
         "\nCustom: původně \"value;with#marks\", v souboru nyní \"other\", vaše odebrání"},
        {"removed there, changed here",
         {"", "SERVER=db1.example\n", ""},
         {{"SERVER", "mine"}, {"PORT", "3306"}, {"Custom", custom}},
         {{"SERVER", server, std::nullopt, "mine"}},
         "\nSERVER: původně \"db1.example\", v souboru nyní chybí, vaše hodnota \"mine\""},
        {"added in both",
         {"", "SERVER=db1.example\n", "SERVER=db1.example\nCHARSET=utf8mb4\n"},
         {{"SERVER", server}, {"PORT", "3306"}, {"Custom", custom}, {"CHARSET", "latin1"}},
         {{"CHARSET", std::nullopt, "utf8mb4", "latin1"}},
         "\nCHARSET: původně chyběl, v souboru nyní \"utf8mb4\", vaše hodnota \"latin1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string theirs = Replaced(kUserFile, c.theirs.from, c.theirs.to);
        WriteFile(odbc.userIni(), theirs);
        DsnDefinition edited = read;
        edited.attributes = c.yours;
        try {
            SaveDsnChanges(DsnScope::User, read, edited);
            ADD_FAILURE() << "saved";
        } catch (const DsnConflictError& e) {
            ASSERT_EQ(e.conflicts().size(), c.conflicts.size());
            EXPECT_EQ(e.conflicts()[0].key, c.conflicts[0].key);
            EXPECT_EQ(e.conflicts()[0].original, c.conflicts[0].original);
            EXPECT_EQ(e.conflicts()[0].theirs, c.conflicts[0].theirs);
            EXPECT_EQ(e.conflicts()[0].yours, c.conflicts[0].yours);
            EXPECT_EQ(std::string(e.what()),
                      "Datový zdroj \"alpha\" v souboru " + odbc.userIni() +
                          " mezitím změnil někdo jiný, a to i u klíčů, které měníte vy:" + c.line);
        }
        EXPECT_EQ(Bytes(odbc.userIni()), theirs);
    }
    WriteFile(odbc.userIni(), Replaced(kUserFile, "  PORT   =  3306  \n", "PORT=3307\n"));
    DsnDefinition same = read;
    same.attributes[1].value = "3307";
    SaveDsnChanges(DsnScope::User, read, same);
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "alpha", "PORT"), "3307");
}

// Runs `body` in a child process; its exit status is 0 when it returned.
pid_t InChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    return pid;
}

// Waits up to `seconds` for a child; its exit status, or -1 when it did not
// end (it is killed then).
int Finished(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// One edit of a writer of this program: its own key set to `value`.
void SetKey(const std::string& key, const std::string& value) {
    const DsnDefinition read = *ReadDsn(DsnScope::User, "alpha");
    DsnDefinition edited = read;
    const auto it = std::find_if(edited.attributes.begin(), edited.attributes.end(),
                                 [&](const DsnAttribute& a) { return a.key == key; });
    if (it == edited.attributes.end())
        edited.attributes.push_back({key, value});
    else
        it->value = value;
    SaveDsnChanges(DsnScope::User, read, edited);
}

// Another process of ours that saves while we are between reading and
// replacing the file waits for our lock, and then makes its change on ours.
TEST_F(DsnStore, AnotherWriterOfOursWaitsForTheLock) {
    pid_t other = -1;
    bool waited = false;
    files.BeforeCompare([&] {
        other = InChild([] { SetKey("OTHER", "1"); });
        usleep(300000);
        siginfo_t info{};
        waited = waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == 0;
    });
    SetKey("MINE", "1");
    EXPECT_TRUE(waited) << "the other writer did not wait for the lock";
    EXPECT_EQ(Finished(other, 10), 0);
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "alpha", "MINE"), "1");
    EXPECT_EQ(DriverManagerValue(DsnScope::User, "alpha", "OTHER"), "1");
}

// Two writer processes edit the same source 200 times each, each its own
// key: no update is lost.
TEST_F(DsnStore, TwoWritersRacingLoseNoUpdate) {
    constexpr int kRounds = 200;
    std::vector<pid_t> writers;
    for (const std::string key : {"FIRST", "SECOND"})
        writers.push_back(InChild([key] {
            for (int round = 1; round <= kRounds; ++round) SetKey(key, std::to_string(round));
        }));
    for (const pid_t writer : writers) EXPECT_EQ(Finished(writer, 120), 0);
    // Whichever came first, its key comes first.
    const DsnDefinition read = *ReadDsn(DsnScope::User, "alpha");
    std::map<std::string, std::string> keys;
    for (const DsnAttribute& a : read.attributes) keys[a.key] = a.value;
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"SERVER", "db1.example"},
                                                        {"PORT", "3306"},
                                                        {"Custom", "value;with#marks"},
                                                        {"FIRST", std::to_string(kRounds)},
                                                        {"SECOND", std::to_string(kRounds)}}));
}

// A writer that takes no lock and keeps changing the file is given up on:
// nothing of ours is written over it.
TEST_F(DsnStore, AFileThatKeepsChangingIsLeftAlone) {
    const DsnDefinition read = *ReadDsn(DsnScope::User, "alpha");
    int writes = 0;
    std::function<void()> write = [&] {
        WriteFile(odbc.userIni(), kUserFile + "; write " + std::to_string(++writes) + "\n");
        files.BeforeCompare(write);
    };
    files.BeforeCompare(write);
    const Thrown error = ErrorOf([&] { SaveDsnChanges(DsnScope::User, read, Dsn("alpha")); });
    files.BeforeCompare(nullptr);
    EXPECT_EQ(error.message, "Soubor " + odbc.userIni() +
                                 " během ukládání stále mění jiný program; nic se neuložilo. "
                                 "Zkuste to znovu.");
    EXPECT_EQ(writes, 10);
    EXPECT_EQ(Bytes(odbc.userIni()), kUserFile + "; write 10\n");
}

}  // namespace

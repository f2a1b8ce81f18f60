// The Qt-free core: data sources written through unixODBC's installer API into
// a private configuration, compared with what unixODBC itself reads back.
#include <odbcinst.h>

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <functional>
#include <memory>

#include "odbcconfig/datasources.h"
#include "odbcconfig/dsnconnect.h"
#include "odbcconfig/dsnstore.h"
#include "odbcconfig/dsntemplates.h"
#include "privateodbc.h"

using namespace velmar;

// Makes DsnScope usable as a test data column. It stands at global scope because the macro
// specializes a Qt template.
Q_DECLARE_METATYPE(velmar::DsnScope)

namespace {

// Comments and odd spacing that the installer's own rewrite would not keep:
// only a byte-for-byte restore brings them back.
const QByteArray kUserFile =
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

// One source, with a name the user file does not have, so a source found in the wrong scope is
// noticed. The tests refer to sysone, alpha and beta by name.
const QByteArray kSystemFile =
    "[sysone]\n"
    "Driver=MariaDB Unicode\n"
    "SERVER=sys.example\n";

QString Scoped(DsnScope scope) {
    return scope == DsnScope::System ? QStringLiteral("system") : QStringLiteral("user");
}

// Keeps the order ListDsns gives, which the tests compare too: a new source is expected last and
// an edited one in its old place.
QStringList OurNames(DsnScope scope) {
    QStringList names;
    for (const DsnSummary& s : ListDsns(scope)) names.append(QString::fromStdString(s.name));
    return names;
}

// The driver manager's list holds both scopes together, so it is narrowed to the one asked for.
QStringList DriverManagerNames(DsnScope scope) {
    std::vector<DataSourceInfo> all;
    ListDataSources(all);
    QStringList names;
    for (const DataSourceInfo& d : all)
        if (d.scope == scope) names.append(QString::fromStdString(d.name));
    return names;
}

// Our list, unixODBC's own tool and the driver manager name the same sources.
void ExpectListsAgree(DsnScope scope, const QStringList& expected) {
    // A failed QCOMPARE returns from this helper only: the test is marked as failed, but the
    // function that called it goes on.
    QCOMPARE(OurNames(scope), expected);
    QCOMPARE(PrivateOdbc::OdbcinstSources(scope == DsnScope::System), expected);
    QCOMPARE(DriverManagerNames(scope), expected);
}

// The message of the DsnError that `call` throws, "" when it throws none.
QString ErrorOf(const std::function<void()>& call, InstallerErrorCode* code = nullptr) {
    // Any other exception passes through and is not taken for a refusal.
    try {
        call();
    } catch (const DsnError& e) {
        // Written only when something was thrown, so callers set their code to a neutral value
        // first.
        if (code) *code = e.code();
        return QString::fromStdString(e.what());
    }
    return {};
}

// Takes the attributes before the description, since most sources here have none, while
// DsnDefinition is filled in the order name, driver, description, attributes.
DsnDefinition Dsn(const std::string& name, std::vector<DsnAttribute> attributes = {},
                  const std::string& description = {}) {
    return {name, "MariaDB Unicode", description, std::move(attributes)};
}

// Exact in letter case and in the order of the attributes. ReadDsn finds a source in any case, so
// it is this comparison that shows which spelling was stored.
bool SameDefinition(const DsnDefinition& a, const DsnDefinition& b) {
    return a.name == b.name && a.driver == b.driver && a.description == b.description &&
           a.attributes == b.attributes;
}

}  // namespace

// Each test starts from the same two files, works on them with SaveDsn and RemoveDsn, and checks
// the result through ReadDsn, the driver manager or the raw bytes. SaveDsn with two arguments
// creates a source; a third names the existing source to be replaced, which is an edit when the
// name stays and a rename when it changes. Refusals arrive as DsnError, which ErrorOf turns into
// text.
class TestDsnStore : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { odbc_ = std::make_unique<PrivateOdbc>(); }
    // Runs before each test function and each data row, so no row sees what another has written.
    // Calls to fail are numbered from 1, so 0 also cancels a failure that an earlier row had set.
    void init() {
        odbc_->Reset(kUserFile, kSystemFile);
        dsnstore_testing::FailInstallerCall(0);
    }
    // Drivers read their keys in the installer's current mode: after any
    // operation, failed ones too, it must be both scopes again.
    void cleanup() {
        // Starts from a value that is no valid mode: ODBC_BOTH_DSN is 0, so a zero here would pass
        // even if the call wrote nothing.
        UWORD mode = 99;
        QVERIFY(SQLGetConfigMode(&mode));
        QCOMPARE(mode, UWORD(ODBC_BOTH_DSN));
    }

    // odbcinst -j prints the files that unixODBC uses. The labels are matched with their dots,
    // exactly as the tool pads them.
    void filePathsAreUnixOdbcs() {
        QProcess odbcinst;
        odbcinst.start(QStringLiteral("odbcinst"), {QStringLiteral("-j")});
        QVERIFY(odbcinst.waitForFinished(30000));
        const QString out = QString::fromUtf8(odbcinst.readAllStandardOutput());
        QVERIFY2(out.contains("USER DATA SOURCES..: " +
                              QString::fromStdString(DsnFilePath(DsnScope::User))),
                 qPrintable(out));
        QVERIFY(out.contains("SYSTEM DATA SOURCES: " +
                             QString::fromStdString(DsnFilePath(DsnScope::System))));
        QVERIFY(out.contains("DRIVERS............: " + QString::fromStdString(DriverFilePath())));
        // Ties the path to the private directory: agreeing with odbcinst alone would also hold for
        // a real configuration.
        QCOMPARE(QString::fromStdString(DsnFilePath(DsnScope::User)), odbc_->userIni());
    }

    void readsEveryKeyAndTheDrivers() {
        // Asked for in capitals but returned as the file spells it. The expected definition shows
        // the rest of the reading: blanks around PORT and 3306 are dropped, ";" and "#" inside a
        // value start no comment, and Driver and Description become fields instead of attributes.
        const std::optional<DsnDefinition> alpha = ReadDsn(DsnScope::User, "ALPHA");
        QVERIFY(alpha);
        QVERIFY(SameDefinition(
            *alpha,
            Dsn("alpha",
                {{"SERVER", "db1.example"}, {"PORT", "3306"}, {"Custom", "value;with#marks"}},
                "First source")));
        // ReadDsn looks in the given scope only and does not fall back to the other one.
        QVERIFY(!ReadDsn(DsnScope::System, "alpha"));
        QStringList drivers;
        for (const DriverInfo& d : InstalledDrivers())
            drivers.append(QString::fromStdString(d.name));
        // Checked one by one, because the machine may have more drivers installed than these.
        QVERIFY2(drivers.contains("MariaDB Unicode") && drivers.contains("PostgreSQL ANSI") &&
                     drivers.contains("FreeTDS"),
                 qPrintable(drivers.join(',')));
    }

    // The limit of 32 counts UTF-8 bytes, not letters: 17 letters U+010C take 34 bytes and are
    // refused, while "Účetnictví 2024" takes 18 and passes.
    void namesTheDriverManagerWouldMisreadAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "velmar" << true;
        QTest::newRow("czech and blank inside") << "Účetnictví 2024" << true;
        QTest::newRow("dots, dashes, quotes") << "a-b_c.d'e\"f#g/h" << true;
        QTest::newRow("32 bytes") << QString(32, 'x') << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading blank") << " lead" << false;
        QTest::newRow("trailing blank") << "trail " << false;
        QTest::newRow("tab inside") << "a\tb" << false;
        QTest::newRow("33 bytes") << QString(33, 'x') << false;
        QTest::newRow("17 two-byte letters") << QString(17, QChar(0x010C)) << false;
        // The loop runs over a std::string because a bare literal would also yield its terminating
        // zero. Each character stands between two letters, so it is refused for what it is and not
        // for its place.
        for (const char ch : std::string("[]{}(),;?*=!@\\"))
            QTest::newRow(qPrintable(QStringLiteral("char %1").arg(ch)))
                << QStringLiteral("a%1b").arg(ch) << false;
    }
    // A valid name is stored exactly and read back by the driver manager as
    // given; an invalid one is refused before any installer call.
    void namesTheDriverManagerWouldMisreadAreRefused() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        const std::string n = name.toStdString();
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        dsnstore_testing::FailInstallerCall(0);
        InstallerErrorCode code{};
        const QString error = ErrorOf([&] { SaveDsn(DsnScope::User, Dsn(n)); }, &code);
        if (valid) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Two independent readers have to find the name: the driver manager's list and the
            // odbcinst tool.
            QVERIFY(DriverManagerNames(DsnScope::User).contains(name));
            QVERIFY(PrivateOdbc::OdbcinstSources(false).contains(name));
        } else {
            QVERIFY(!error.isEmpty());
            QCOMPARE(code, InstallerErrorCode::InvalidDsn);
            // DsnNameProblem gives the very text that SaveDsn throws, so a caller can ask
            // beforehand and show the same words.
            QCOMPARE(QString::fromStdString(DsnNameProblem(n)), error);
            QCOMPARE(dsnstore_testing::InstallerCallCount(), 0);
            QVERIFY(odbc_->Snap() == before);
        }
    }

    // The last column is a fragment of the expected message, enough to tell one reason from
    // another, so a pair refused for the wrong reason fails.
    void badKeysAndValuesAreRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty key") << ""
                                   << "x"
                                   << "nemá klíč";
        QTest::newRow("blank around key") << " K"
                                          << "x"
                                          << "mezerou";
        QTest::newRow("= in key") << "K=V"
                                  << "x"
                                  << "znak \"=\"";
        QTest::newRow("section bracket") << "[K"
                                         << "x"
                                         << "znakem \"[\"";
        QTest::newRow("comment ;") << ";K"
                                   << "x"
                                   << "znakem \";\"";
        QTest::newRow("comment #") << "#K"
                                   << "x"
                                   << "znakem \"#\"";
        // In lower case here, and Description in capitals below, to show that the reserved keys
        // are recognized in any case.
        QTest::newRow("Driver in table") << "driver"
                                         << "x"
                                         << "svá vlastní pole";
        QTest::newRow("Description in table") << "DESCRIPTION"
                                              << "x"
                                              << "svá vlastní pole";
        // The duplicate is the SERVER key that the test puts before this one; keys that differ
        // only in case count as the same.
        QTest::newRow("same key twice") << "server"
                                        << "x"
                                        << "vícekrát";
        QTest::newRow("line break") << "K"
                                    << "a\nb"
                                    << "konec řádku";
        QTest::newRow("blank around value") << "K"
                                            << " a"
                                            << "mezerou";
        // One byte over the limit of 1000 that the message names.
        QTest::newRow("value the installer would cut") << "K" << QString(1001, 'v') << "1000";
    }
    void badKeysAndValuesAreRefused() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        dsnstore_testing::FailInstallerCall(0);
        // The pair under test follows a good one and goes into an existing source, so nothing else
        // in the definition gives a reason for refusal.
        const DsnDefinition dsn =
            Dsn("alpha", {{"SERVER", "h"}, {key.toStdString(), value.toStdString()}});
        const QString error = ErrorOf([&] { SaveDsn(DsnScope::User, dsn, "alpha"); });
        QVERIFY2(error.contains(message), qPrintable(error));
        // The check has to come before the first installer call; a refusal after a partial write
        // that was then undone would still fail here.
        QCOMPARE(dsnstore_testing::InstallerCallCount(), 0);
        QVERIFY(odbc_->Snap() == before);
    }

    void createEditRenameDeleteInEachScope_data() {
        QTest::addColumn<DsnScope>("scope");
        QTest::newRow("user") << DsnScope::User;
        QTest::newRow("system") << DsnScope::System;
    }
    // Carries one source through its whole life in one scope, each step building on the one
    // before, with the other scope's file compared at the end.
    void createEditRenameDeleteInEachScope() {
        QFETCH(DsnScope, scope);
        const DsnScope other = scope == DsnScope::User ? DsnScope::System : DsnScope::User;
        const QStringList initial = OurNames(scope);
        // Raw bytes, so that even a rewrite with the same content would be noticed.
        const std::optional<QByteArray> otherBefore =
            PrivateOdbc::Bytes(scope == DsnScope::User ? odbc_->systemIni() : odbc_->userIni());

        DsnDefinition created = Dsn("new_src", {{"SERVER", "10.0.0.1"}, {"PORT", "3307"}}, "Nový");
        SaveDsn(scope, created);
        QVERIFY(SameDefinition(*ReadDsn(scope, "new_src"), created));
        ExpectListsAgree(scope, initial + QStringList{"new_src"});

        // Edit: a value changed, a key gone, a key added, the description cleared.
        DsnDefinition edited = Dsn("new_src", {{"SERVER", "10.0.0.2"}, {"DATABASE", "velmar"}});
        // An edit replaces the whole section and does not merge: PORT is not in the new
        // definition, so it has to be gone from the file.
        SaveDsn(scope, edited, "new_src");
        QVERIFY(SameDefinition(*ReadDsn(scope, "new_src"), edited));

        // The first source keeps its place and its keys when edited.
        const std::string first = initial.first().toStdString();
        // Read back and extended instead of built anew, so the comparison below also covers the
        // keys that were already there.
        DsnDefinition firstDsn = *ReadDsn(scope, first);
        firstDsn.attributes.push_back({"OPTION", "3"});
        SaveDsn(scope, firstDsn, first);
        QCOMPARE(OurNames(scope), initial + QStringList{"new_src"});
        QVERIFY(SameDefinition(*ReadDsn(scope, first), firstDsn));

        // Rename.
        edited.name = "renamed";
        // The third argument is still the old name; the new one is in the definition.
        SaveDsn(scope, edited, "new_src");
        QVERIFY(!ReadDsn(scope, "new_src"));
        QVERIFY(SameDefinition(*ReadDsn(scope, "renamed"), edited));
        ExpectListsAgree(scope, initial + QStringList{"renamed"});

        // Only the case changes: unixODBC sees one name, so it is rewritten, not doubled.
        edited.name = "Renamed";
        SaveDsn(scope, edited, "renamed");
        // Asked for by the old spelling, which still finds the source; the exact comparison then
        // proves that the new spelling was stored.
        QVERIFY(SameDefinition(*ReadDsn(scope, "renamed"), edited));
        ExpectListsAgree(scope, initial + QStringList{"Renamed"});

        // A third spelling, as removing ignores case too.
        RemoveDsn(scope, "RENAMED");
        ExpectListsAgree(scope, initial);
        // The other scope's file was never written.
        QCOMPARE(
            PrivateOdbc::Bytes(scope == DsnScope::User ? odbc_->systemIni() : odbc_->userIni()),
            otherBefore);
        QVERIFY(!OurNames(other).contains("renamed"));
    }

    // An edit keeps the other sources as they were, key for key.
    void editChangesOnlyItsOwnSection() {
        // Read before the save, since afterwards there would be nothing to compare with.
        // Definitions are compared instead of bytes, because the installer's rewrite does not keep
        // comments and spacing.
        std::vector<DsnDefinition> before;
        for (const DsnSummary& s : ListDsns(DsnScope::User))
            before.push_back(*ReadDsn(DsnScope::User, s.name));
        DsnDefinition beta = *ReadDsn(DsnScope::User, "beta");
        beta.attributes = {{"Servername", "elsewhere"}, {"Port", "5433"}};
        SaveDsn(DsnScope::User, beta, "beta");
        for (const DsnDefinition& d : before) {
            const DsnDefinition now = *ReadDsn(DsnScope::User, d.name);
            // beta is held against the new definition and the others against what was read before
            // the edit.
            QVERIFY(SameDefinition(now, d.name == "beta" ? beta : d));
        }
    }

    // Names collide without regard to case: creating ALPHA meets alpha, and renaming alpha to Beta
    // meets beta. Removing alpha from the system scope fails even though the user scope has it.
    void existingNamesAreNotOverwritten() {
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        QVERIFY(ErrorOf([] { SaveDsn(DsnScope::User, Dsn("ALPHA")); }).contains("už existuje"));
        QVERIFY(
            ErrorOf([] { SaveDsn(DsnScope::User, Dsn("Beta"), "alpha"); }).contains("už existuje"));
        QVERIFY(ErrorOf([] { RemoveDsn(DsnScope::System, "alpha"); }).contains("neexistuje"));
        // Taken before the next save, which is meant to succeed and changes the system file.
        QVERIFY(odbc_->Snap() == before);
        // The same name in the other scope is no conflict.
        SaveDsn(DsnScope::System, Dsn("alpha"));
    }

    void sameNameInBothScopesStaysApart() {
        SaveDsn(DsnScope::System, Dsn("twin", {{"SERVER", "sys"}}));
        SaveDsn(DsnScope::User, Dsn("twin", {{"SERVER", "usr"}}));
        // Taken after both sources exist, so the comparison covers the edit alone.
        const std::optional<QByteArray> system = PrivateOdbc::Bytes(odbc_->systemIni());
        SaveDsn(DsnScope::User, Dsn("twin", {{"SERVER", "usr2"}}), "twin");
        QCOMPARE(PrivateOdbc::Bytes(odbc_->systemIni()), system);
        QCOMPARE(ReadDsn(DsnScope::System, "twin")->attributes[0].value, std::string("sys"));

        // The reverse direction: removing the system source must not touch the user's file, which
        // by now holds usr2.
        const std::optional<QByteArray> user = PrivateOdbc::Bytes(odbc_->userIni());
        RemoveDsn(DsnScope::System, "twin");
        QCOMPARE(PrivateOdbc::Bytes(odbc_->userIni()), user);
        QVERIFY(!ReadDsn(DsnScope::System, "twin"));
        QCOMPARE(ReadDsn(DsnScope::User, "twin")->attributes[0].value, std::string("usr2"));
        QVERIFY(DriverManagerNames(DsnScope::User).contains("twin"));
    }

    void failedWritesLeaveBothFilesAsTheyWere_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<DsnScope>("scope");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        // A missing system file is an error with its own message, and the checks below make sure
        // that the attempt did not create it.
        const QString missing = "neexistuje, systémový datový zdroj nelze uložit";
        const QString locked = "nelze zapisovat";
        QTest::newRow("system file missing: create")
            << "missing" << DsnScope::System << "create" << missing;
        QTest::newRow("system file missing: remove")
            << "missing" << DsnScope::System << "remove" << missing;
        QTest::newRow("system file unwritable: create")
            << "locked" << DsnScope::System << "create" << locked;
        QTest::newRow("system file unwritable: edit")
            << "locked" << DsnScope::System << "edit" << locked;
        QTest::newRow("system file unwritable: remove")
            << "locked" << DsnScope::System << "remove" << locked;
        QTest::newRow("user file unwritable: edit")
            << "locked" << DsnScope::User << "edit" << locked;
        QTest::newRow("user file is a directory: create")
            << "directory" << DsnScope::User << "create"
            << "není obyčejný soubor";
    }
    // Puts the file into a bad state, tries one operation and expects a refusal that names the
    // file and leaves both scopes as they were.
    void failedWritesLeaveBothFilesAsTheyWere() {
        QFETCH(QString, situation);
        QFETCH(DsnScope, scope);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        const QString path = scope == DsnScope::System ? odbc_->systemIni() : odbc_->userIni();
        const std::string existing = scope == DsnScope::System ? "sysone" : "alpha";
        if (situation == "missing") QVERIFY(QFile::remove(path));
        if (situation == "directory") {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        }
        // Declared outside the block so that the file stays unwritable until the end of the test,
        // the last checks included.
        std::unique_ptr<Unwritable> lock;
        if (situation == "locked") {
            lock = std::make_unique<Unwritable>(path);
            if (!lock->ok()) QSKIP("cannot make a file unwritable here");
        }
        // Taken after the situation has been arranged, so it records the missing, locked or
        // replaced file and not the state from init.
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        InstallerErrorCode code{};
        const QString error = ErrorOf(
            [&] {
                if (operation == "create") SaveDsn(scope, Dsn("fresh", {{"SERVER", "x"}}));
                if (operation == "edit") SaveDsn(scope, Dsn(existing, {{"SERVER", "x"}}), existing);
                if (operation == "remove") RemoveDsn(scope, existing);
            },
            &code);
        QVERIFY2(error.contains(message) && error.contains(path), qPrintable(error));
        QCOMPARE(code, InstallerErrorCode::RequestFailed);
        QVERIFY(odbc_->Snap() == before);
        // The bad state itself has to survive: a directory stays a directory and a missing file
        // stays missing.
        QCOMPARE(QFileInfo(path).isDir(), situation == "directory");
        QCOMPARE(QFileInfo::exists(path), situation != "missing");
        // The same obstacle is reported without trying to write, so a caller can learn of it
        // before an operation is started.
        QCOMPARE(QString::fromStdString(ScopeWriteProblem(scope)).isEmpty(), false);
    }

    // Two scopes with four operations each, eight rows in all.
    void everyInstallerCallThatFailsIsUndone_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<DsnScope>("scope");
        for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
            for (const char* op : {"create", "edit", "rename", "remove"})
                QTest::newRow(qPrintable(Scoped(scope) + " " + op)) << QString(op) << scope;
        }
    }
    // The n-th installer call fails, for every n the operation makes: the files
    // (comments and spacing included) come back byte for byte each time.
    void everyInstallerCallThatFailsIsUndone() {
        QFETCH(QString, operation);
        QFETCH(DsnScope, scope);
        const std::string existing = scope == DsnScope::System ? "sysone" : "alpha";
        // One operation that can be repeated. It needs no reset between rounds, because each
        // failed round has been shown to leave the files as they were.
        auto run = [&] {
            if (operation == "create")
                SaveDsn(scope, Dsn("fresh", {{"SERVER", "a"}, {"PORT", "1"}}, "d"));
            if (operation == "edit")
                SaveDsn(scope, Dsn(existing, {{"SERVER", "b"}, {"DATABASE", "c"}}, "e"), existing);
            if (operation == "rename") SaveDsn(scope, Dsn("moved", {{"SERVER", "b"}}), existing);
            if (operation == "remove") RemoveDsn(scope, existing);
        };
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        int failing = 1;
        // Ends with the first round in which nothing fails, which is when the number has passed
        // the operation's last installer call. An operation of five calls fails in rounds 1 to 5,
        // succeeds in round 6 and leaves failing at 6.
        for (;; ++failing) {
            // Keeps the loop finite if the simulated failure never stops. Success is needed by
            // round 19, so an operation of more than 18 calls needs a higher bound.
            QVERIFY(failing < 20);
            dsnstore_testing::FailInstallerCall(failing);
            InstallerErrorCode code{};
            const QString error = ErrorOf(run, &code);
            if (error.isEmpty()) break;
            QVERIFY2(error.contains("simulovaná chyba"), qPrintable(error));
            // The simulated failure has its own code, so a refusal by one of the checks made
            // before writing is not mistaken for it.
            QCOMPARE(code, InstallerErrorCode::WritingSysinfoFailed);
            QVERIFY2(odbc_->Snap() == before, qPrintable(QString("call %1").arg(failing)));
        }
        // At least one round must have failed; otherwise the operation made no installer call and
        // nothing was undone.
        QVERIFY(failing > 1);
        // The last round has to change the files, or the comparisons above would have held for an
        // operation that does nothing.
        QVERIFY(odbc_->Snap() != before);
    }

    // Braces are added only where they are needed: a blank inside a value needs none, a leading
    // blank does.
    void connectionStringValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "localhost"
                               << "localhost";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank inside") << "SET client_encoding TO 'WIN1250'"
                                      << "SET client_encoding TO 'WIN1250'";
        QTest::newRow("semicolon") << "a;b"
                                   << "{a;b}";
        // Traced: the semicolon calls for braces around the value, the closing brace inside is
        // doubled so that it does not end it, and "{" and "=" stay single, which gives {p;w}}{=}.
        QTest::newRow("closing brace doubled") << "p;w}{="
                                               << "{p;w}}{=}";
        QTest::newRow("opening brace") << "{x"
                                       << "{{x}";
        QTest::newRow("leading blank") << " x"
                                       << "{ x}";
    }
    void connectionStringValues() {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(QString::fromStdString(ConnectionStringValue(value.toStdString())), quoted);
    }

    void connectionStringCarriesTypedLoginOnly() {
        // The stored UID and PWD are left out, not followed by a second pair, and the typed login
        // comes last. The password is quoted for its semicolon, while the driver is put in braces
        // in any case, as the plain name D below shows.
        const std::string text = BuildConnectionString(
            "MariaDB Unicode", {{"SERVER", "h"}, {"UID", "stored"}, {"PWD", "old"}}, "me", "p;w");
        QCOMPARE(QString::fromStdString(text),
                 QString("DRIVER={MariaDB Unicode};SERVER=h;UID=me;PWD={p;w};"));
        // Without a typed login the source's own keys go along.
        QCOMPARE(QString::fromStdString(BuildConnectionString("D", {{"UID", "stored"}}, "", "")),
                 QString("DRIVER={D};UID=stored;"));
    }

    // psqlODBC URL-decodes ConnSettings: '+' and '%' in an offered value would change it.
    void offeredValuesSurviveTheDrivers() {
        // The family is worked out from the driver's name and its library, with or without a
        // directory in the path.
        QCOMPARE(FamilyOfDriver("MariaDB Unicode", "/usr/lib/x/odbc/libmaodbc.so"),
                 DriverFamily::MariaDb);
        QCOMPARE(FamilyOfDriver("PostgreSQL ANSI", "psqlodbca.so"), DriverFamily::PostgreSql);
        QCOMPARE(FamilyOfDriver("FreeTDS", "libtdsodbc.so"), DriverFamily::FreeTds);
        for (const DriverFamily f :
             {DriverFamily::MariaDb, DriverFamily::PostgreSql, DriverFamily::FreeTds}) {
            const std::vector<DsnAttribute> keys = TemplateAttributes(f);
            QVERIFY(keys.size() >= 3);
            for (const DsnAttribute& a : keys) {
                // A key offered in a template must have an explanation, so adding one to a
                // template means adding its text too.
                QVERIFY(!KeyExplanation(f, a.key).empty());
                // Held for the three families alike, although it is psqlODBC that decodes its
                // settings.
                QVERIFY(a.value.find_first_of("+%") == std::string::npos);
            }
        }
        const std::vector<DsnAttribute> pg = TemplateAttributes(DriverFamily::PostgreSql);
        // The PostgreSQL template has to set the client encoding in ConnSettings, the very key
        // whose value the driver decodes.
        QVERIFY(std::any_of(pg.begin(), pg.end(), [](const DsnAttribute& a) {
            return a.key == "ConnSettings" && a.value.find("WIN1250") != std::string::npos;
        }));
        // The offered keys pass the same checks as typed ones.
        SaveDsn(DsnScope::User, {"pg", "PostgreSQL ANSI", "", pg});
        // What was saved is read back with the same keys, values and order, so no offered value is
        // altered on its way through the file.
        QVERIFY(SameDefinition(*ReadDsn(DsnScope::User, "pg"), {"pg", "PostgreSQL ANSI", "", pg}));
    }

  private:
    // A pointer, because the configuration is set up in initTestCase and not when the test object
    // is built.
    std::unique_ptr<PrivateOdbc> odbc_;
};

// The tests open no window, so they run without a display, but QProcess still wants an application
// object.
QTEST_GUILESS_MAIN(TestDsnStore)
#include "tst_dsnstore.moc"

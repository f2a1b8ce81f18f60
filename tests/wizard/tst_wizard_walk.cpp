// A person walks the wizard against the real MariaDB and PostgreSQL of the
// test servers: data sources, login (a wrong password first), the manual
// tests with the Czech value, the automatic test to its verdicts, a stop, a
// rerun, another data source, a broken data source list, and closing the
// window while a statement blocks.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <clocale>

#include "connection/odbc_connection.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "support/private_odbc.h"
#include "support/qt_test_main.h"
#include "support/test_env.h"
#include "utils/cp1250.h"
#include "wizard_person.h"

using namespace velmar;
using velmar::testing::Env;
using velmar::testing::ScratchNameTaken;

namespace {

// All 36 letters exist in Windows-1250, where each takes one byte, while in UTF-8 each takes two
// (72 bytes). A wrong conversion anywhere between the edit field and the table therefore changes
// the text instead of passing unnoticed.
const QString kCzech = QStringLiteral("ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž");
// Compared with the verdict label and also with the last line of the log, so the two must stay the
// same sentence.
const QString kSuccess =
    QStringLiteral("Tato databáze splňuje požadavky na instalaci programu Velmar 4.");
// Made and dropped through the wizard itself in manualTests. A table of this name left by a broken
// run would make the first CREATE TABLE fail, hence the drops in initTestCase and at the start of
// manualTests.
const char* const kTable = "wizard_tab";

QString EnvText(const char* name) {
    return QString::fromStdString(Env(name));
}

// Taking the answered boxes also empties the record. A comparison with a list of one text
// therefore proves that exactly one box came up since the last take, and a test that skips a take
// finds the earlier boxes in its next one.
QStringList AnsweredTexts() {
    QStringList texts;
    for (const auto& answered : MsgDlgTestHook::TakeAnswered()) texts << answered.text;
    return texts;
}

// A word-wrapping label shows all of its text.
bool Fits(const QLabel* label) {
    // Compares the height the text needs at the label's present width with the height the layout
    // gave it. It says something only once the label is shown and laid out: text wrapping to three
    // lines in a label two lines high gives false.
    return label->heightForWidth(label->width()) <= label->height();
}

// Takes the name of an environment variable, not of a data source. The same holds for the other
// dsnVariable parameters and for the "dsn" test columns.
void OpenAsTestUser(OdbcConnection& conn, const char* dsnVariable) {
    conn.Open(Env(dsnVariable), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
}

// A private copy of the user data sources in `dir` with `sections` at the
// end; its path, or empty when it could not be written.
QString UserSourcesWith(const QTemporaryDir& dir, const QByteArray& sections) {
    const QString copy = dir.filePath("odbc.ini");
    QFile file(copy);
    // QFile::copy does not overwrite, so a directory serves for one call. The leading newline
    // keeps the first section header off a last line that has no line end, and it is the 1 in the
    // length check: the 326 bytes of longDataSourceNameEndsTheList must report 327 written. The
    // file is closed when the function returns, before a caller points ODBCINI at it.
    if (!dir.isValid() || !QFile::copy(qEnvironmentVariable("ODBCINI"), copy) ||
        !file.open(QIODevice::Append) || file.write("\n" + sections) != sections.size() + 1)
        return {};
    return copy;
}

// A statement run by the PostgreSQL server's administrator in `database`.
bool PostgresAdmin(const QString& database, const QString& sql) {
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The SQL can hold Czech letters, as the refusing function of longServerMessageShownWhole
    // does. psql is told that they are UTF-8 whatever encoding the environment names, or the
    // message raised later would differ from the expected one.
    env.insert("PGCLIENTENCODING", "UTF8");
    psql.setProcessEnvironment(env);
    // -X keeps a personal psqlrc out, and ON_ERROR_STOP turns an SQL error into a nonzero exit
    // code. Pass one statement at a time: psql sends a -c string with several as one transaction,
    // and CREATE DATABASE and DROP DATABASE are refused inside one.
    psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                        EnvText("VELMAR_TEST_PG_SOCKETDIR"), "-p", EnvText("VELMAR_TEST_PG_PORT"),
                        "-U", EnvText("VELMAR_TEST_PG_ADMIN"), "-d", database, "-c", sql});
    // The order matters, because the exit status and code mean something only after the process
    // has ended. A psql that cannot be started or runs longer than 30 seconds gives false in the
    // first condition.
    const bool ok = psql.waitForFinished(30000) && psql.exitStatus() == QProcess::NormalExit &&
                    psql.exitCode() == 0;
    if (!ok) qWarning("psql: %s", psql.readAllStandardError().constData());
    return ok;
}

// Uses a session of its own that ends with the function, so it holds nothing open against the
// window's connection. IF EXISTS lets it run on a fresh server too.
void DropTable(const char* dsnVariable, const std::string& table) {
    OdbcConnection conn;
    OpenAsTestUser(conn, dsnVariable);
    conn.Execute("DROP TABLE IF EXISTS " + table);
}

// The database behind a data source as the test's own session sees it: a
// scratch table of one text column and a canary table that nothing typed
// may touch, both made anew and dropped at the end.
class TWatchedTables {
  public:
    // The server type is read from the variable's name: VELMAR_TEST_DSN_PG_DEFAULT holds "_PG" and
    // is PostgreSQL, VELMAR_TEST_DSN_MARIADB_GBK holds neither mark and is treated as MariaDB. A
    // new data source variable must follow this naming, or Stored and OtherSessions send it the
    // SQL of another server.
    TWatchedTables(const char* dsnVariable, std::string table)
        : postgres_(QByteArray(dsnVariable).contains("_PG")),
          mssql_(QByteArray(dsnVariable).contains("_MSSQL")),
          table_(std::move(table)) {
        OpenAsTestUser(conn_, dsnVariable);
        // Tables left by a run that was killed would make the CREATE statements fail. The canary's
        // name is fixed, so two of these objects must not live on the same database at once: the
        // second would drop the first one's canary.
        Drop();
        // The column carries the name that the tests type into Field2. As the primary key it also
        // refuses the same value twice.
        conn_.Execute("CREATE TABLE " + table_ + " (test_pole varchar(255) NOT NULL PRIMARY KEY)");
        conn_.Execute("CREATE TABLE walk_canary (c varchar(20))");
        conn_.Execute("INSERT INTO walk_canary VALUES ('canary')");
    }
    // Runs on an early return from a failed check as well. A DbError is reported and swallowed
    // here, since an exception leaving a destructor would end the whole test program.
    ~TWatchedTables() {
        try {
            Drop();
        } catch (const DbError& e) {
            qWarning("tables left behind: %s", e.what());
        }
    }

    // Goes through this object's own session and not the window's, so rows can be put in or
    // removed without the wizard's code taking part.
    void Execute(const std::string& sql) { conn_.Execute(sql); }

    // The bytes of the scratch table's values as UTF-8 in hex, sorted: what
    // the server holds, whatever the connections convert.
    QStringList Stored() {
        // The query has no ORDER BY, so the rows are sorted here, after conversion to hex, to give
        // the order that the other two servers' ORDER BY 1 gives.
        if (mssql_) {
            // SQL Server has no HEX(); the session's text is Windows-1250.
            QStringList out;
            for (const auto& row : conn_.Select("SELECT test_pole FROM " + table_).rows)
                out << QString::fromLatin1(
                    QByteArray::fromStdString(Cp1250ToUtf8(row.at(0).AsString())).toHex());
            out.sort();
            return out;
        }
        // The server turns the text into UTF-8 and then into hex digits, which are plain ASCII and
        // pass through a connection in any character set unchanged. 'keep_me' comes back as
        // 6b6565705f6d65. LOWER is needed on MariaDB because HEX gives capitals and
        // QByteArray::toHex, used for the expected values, gives small letters.
        return Column(postgres_ ? "SELECT encode(convert_to(test_pole, 'UTF8'), 'hex') FROM " +
                                      table_ + " ORDER BY 1"
                                : "SELECT LOWER(HEX(CONVERT(test_pole USING utf8mb4))) FROM " +
                                      table_ + " ORDER BY 1");
    }
    // True only for exactly one row with the word unchanged: a deleted, altered or added row gives
    // false.
    bool CanaryAlive() { return Column("SELECT c FROM walk_canary") == QStringList{"canary"}; }

    // The last statement of every other session in the database, as the
    // server keeps it: unchanged exactly when none of them sent anything.
    QStringList OtherSessions() {
        if (mssql_)
            return Column("SELECT session_id FROM sys.dm_exec_sessions WHERE session_id <> @@SPID");
        // The own session is left out because asking would change its row each time. On MariaDB a
        // row such as '57 1203' becomes '57 1210' once session 57 sends something; on PostgreSQL
        // the start time of the query moves. The coalesce keeps sessions that have no start time
        // yet, as a NULL would blank the whole text. A foreign program working in the same
        // database would show up too.
        return Column(postgres_ ? "SELECT pid || ' ' || coalesce(query_start::text, '') FROM "
                                  "pg_stat_activity WHERE datname = current_database() AND "
                                  "pid <> pg_backend_pid() ORDER BY 1"
                                : "SELECT CONCAT(ID, ' ', QUERY_ID) FROM "
                                  "information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                                  "AND DB = DATABASE() ORDER BY 1");
    }

  private:
    void Drop() {
        for (const std::string& t : {table_, std::string("walk_canary")})
            conn_.Execute("DROP TABLE IF EXISTS " + t);
    }
    // Takes the first column of each row in the order the server sends it, so a query whose list
    // is compared as a whole needs an ORDER BY.
    QStringList Column(const std::string& sql) {
        QStringList out;
        for (const auto& row : conn_.Select(sql).rows)
            out << QString::fromStdString(row.at(0).AsString());
        return out;
    }

    OdbcConnection conn_;
    bool postgres_;
    bool mssql_;
    std::string table_;
};

// The expected form of a value in Stored: "Ł" is c581 there, two bytes in four small hex digits.
QString Hex(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toHex());
}

// One data source of each server, with its radio button.
void AddBothServers() {
    // The columns must exist before rows are added, so a _data function that adds its own rows
    // calls this first, as automaticTestPasses_data does. "server" holds the object name of the
    // radio button to choose.
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("server");
    QTest::newRow("MariaDB") << "VELMAR_TEST_DSN_MARIADB"
                             << "DSMySQL";
    QTest::newRow("PostgreSQL") << "VELMAR_TEST_DSN_PG"
                                << "DSPgSQL";
}

}  // namespace

// One window serves the test functions in turn, and Qt Test runs them in the order of declaration.
// Some continue from where the one before stopped: stopAndRerunFromTheVerdict needs the successful
// run of automaticTestPasses on the screen, and saveTheReport needs the failed run of
// defaultPostgresFails. closeWhileAStatementBlocks destroys the window and so stays last. Moving,
// or running alone, one that depends on another breaks it.
class TstWizardWalk : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();

    void dataSourcePage();
    void wrongPasswordStaysOnLogin();
    void connectionFactsShown();
    void manualTests_data();
    void manualTests();
    void hostileValues_data();
    void hostileValues();
    void lettersWindows1250LacksBecomeQuestionMarks();
    void multiByteSessions_data();
    void multiByteSessions();
    void badNames_data();
    void badNames();
    void automaticTestPasses_data();
    void automaticTestPasses();
    void stopAndRerunFromTheVerdict();
    void defaultPostgresFails();
    void saveTheReport();
    void knownFailuresShowWhatToChange_data();
    void knownFailuresShowWhatToChange();
    void unknownFailureShowsNoRemedy();
    void longDataSourceNameEndsTheList();
    void longServerMessageShownWhole();
    void closeWhileAStatementBlocks_data();
    void closeWhileAStatementBlocks();

  private:
    // From wherever the window is, back to the data source page, then the
    // login as the test user; true when the test page shows.
    bool LogIn(const char* dsnVariable, const char* server, const char* charset,
               const QString& password = EnvText("VELMAR_TEST_PASSWORD"),
               const QString& user = EnvText("VELMAR_TEST_USER"));
    void BackToDataSources();
    void OpenWindow();
    bool StartRun();

    std::unique_ptr<TDbTestForm> form_;
    // Built on *form_ and declared after it, so it is destroyed first. closeWhileAStatementBlocks
    // keeps the same order by hand.
    std::unique_ptr<TPerson> person_;
};

void TstWizardWalk::initTestCase() {
    // A failure here makes Qt Test pass over the test functions, so without the test servers there
    // is one clear message instead of a row of failed logins.
    QVERIFY2(velmar::testing::HaveTestServers(), "run through scripts/testservers.sh run");
    DropTable("VELMAR_TEST_DSN_MARIADB", kTable);
    DropTable("VELMAR_TEST_DSN_PG", kTable);
    DropTable("VELMAR_TEST_DSN_MSSQL", kTable);
    OpenWindow();
}

void TstWizardWalk::OpenWindow() {
    form_ = std::make_unique<TDbTestForm>();
    person_ = std::make_unique<TPerson>(*form_);
    form_->show();
    // The later checks read geometry, visibility and screenshots, which mean something only once
    // the window is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TstWizardWalk::cleanup() {
    // A dialog answer a failed test left waiting is not given to the next.
    if (person_) person_->WhileDialogOpen(nullptr);
    // Joined into one string so that a failure prints the entries themselves. The check for
    // person_ is needed because closeWhileAStatementBlocks has already destroyed it when this
    // runs.
    if (person_) QCOMPARE(person_->TakeUnexpected().join(" | "), QString());
    // An answer still waiting means that a box the test expected never came up.
    QCOMPARE(MsgDlgTestHook::PendingAnswers(), 0);
    MsgDlgTestHook::Reset();
    // The wait cursor and the wait window belong to an operation in progress. One left over shows
    // that some path, perhaps a failing one, did not clean up after itself.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(TDlgCekej::Instance() == nullptr);
}

void TstWizardWalk::BackToDataSources() {
    // From the automatic test the way leads through two pages, Back4 to the manual tests and Back3
    // to the data sources, hence the fall through. On the data source page itself nothing is
    // clicked, so the list is not read again. A failed check returns only from this function: the
    // caller goes on, with the failure already recorded.
    switch (person_->Page()) {
        case TDbTestForm::TSAuto:
            QVERIFY(person_->Click("Back4"));
            [[fallthrough]];
        case TDbTestForm::TSTest:
            QVERIFY(person_->Click("Back3"));
            break;
        case TDbTestForm::TSLogin:
            QVERIFY(person_->Click("ConfPrev"));
            break;
    }
    QCOMPARE(person_->Page(), int(TDbTestForm::TSConnection));
}

bool TstWizardWalk::LogIn(const char* dsnVariable, const char* server, const char* charset,
                          const QString& password, const QString& user) {
    BackToDataSources();
    // Nothing is typed unless the data source was found in the list and the login page could be
    // opened.
    if (!person_->ChooseDsn(EnvText(dsnVariable)) || !person_->Click("DSNConnect")) return false;
    person_->Type("DSUser", user);
    person_->Type("DSPassword", password);
    // The character set is picked while MySQL is the chosen type and the wanted server type comes
    // last. knownFailuresShowWhatToChange keeps the same order.
    if (!person_->Choose("DSMySQL") || !person_->Choose(charset) || !person_->Choose(server))
        return false;
    // A refused login also gives false, because the page stays at the login. Boxes that come up on
    // the way, an error or a warning about the server type, need their answers queued before LogIn
    // is called.
    return person_->Click("ConfNext") && person_->Page() == TDbTestForm::TSTest;
}

bool TstWizardWalk::StartRun() {
    // The answer has to wait before the click, because the click itself brings up the question.
    // True means only that the run has started: it goes on while events are processed, so callers
    // follow with WaitForVerdict.
    MsgDlgTestHook::SetNextAnswer(mrYes);
    const char* button = person_->Page() == TDbTestForm::TSAuto ? "RerunBtn" : "RunBtn";
    if (!person_->Click(button)) return false;
    // At once: an empty log, no box, no way out until the run ends.
    return person_->Page() == TDbTestForm::TSAuto && person_->Log().isEmpty() &&
           !person_->BoxShown("ProgressBox") && !person_->BoxShown("SuccessBox") &&
           !person_->BoxShown("FailedBox") && !person_->Get("Back4")->isEnabled() &&
           !person_->Get("Cancel4")->isEnabled() && !person_->Get("RerunBtn")->isEnabled() &&
           !person_->Get("ReportBtn")->isEnabled();
}

void TstWizardWalk::dataSourcePage() {
    // The argument of Rows is a column: 0 the name, 1 the driver, 2 whether it is a user or a
    // system source. The columns run in parallel, so the index found in one is used in another
    // below.
    const QStringList names = person_->Rows(0);
    for (const char* dsn : {"VELMAR_TEST_DSN_MARIADB", "VELMAR_TEST_DSN_PG",
                            "VELMAR_TEST_DSN_PG_DEFAULT", "VELMAR_TEST_DSN_MARIADB_SYS"})
        QVERIFY2(names.contains(EnvText(dsn)), dsn);
    QStringList sorted = names;
    // Sorted by the rules of the locale, as a plain comparison by code points would put names with
    // accented letters after z.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    QCOMPARE(names, sorted);
    QVERIFY(person_->ChooseDsn(EnvText("VELMAR_TEST_DSN_MARIADB_SYS"), "System DNS"));
    const int row = names.indexOf(EnvText("VELMAR_TEST_DSN_MARIADB"));
    QCOMPARE(person_->Rows(1).at(row), QString("MariaDB Unicode"));
    Screenshot(form_.get(), "walk-page0");
}

void TstWizardWalk::wrongPasswordStaysOnLogin() {
    // Answers the error box. LogIn must then give false because the window stays on the login
    // page.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(!LogIn("VELMAR_TEST_DSN_MARIADB", "DSMySQL", "CPAuto", "wrong password"));
    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Error);
    QVERIFY2(answered[0].text.contains("Access denied for user"), qPrintable(answered[0].text));
    // What to change, under the driver's message.
    QVERIFY2(answered[0].text.contains("\n\nCo upravit: zadejte správné uživatelské jméno a heslo"),
             qPrintable(answered[0].text));
    QCOMPARE(person_->Page(), int(TDbTestForm::TSLogin));
    // Also checked by cleanup, but here before the screenshots, so that a wait window still open
    // after the refused login is reported at its source.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(TDlgCekej::Instance() == nullptr);
    Screenshot(form_.get(), "walk-page1-login");
    ScreenshotMessage(answered[0], "walk-login-error");
}

// Where the tests begin: the server with its own version and the session's
// security, as the report has them.
void TstWizardWalk::connectionFactsShown() {
    const struct {
        const char* dsn;
        const char* server;
        const char* security;
    } cases[] = {
        {"VELMAR_TEST_DSN_MARIADB_TLS", "DSMySQL",
         "Spojení: šifrované TLSv1.3, TLS_AES_256_GCM_SHA384, certifikát serveru ověřen"},
        {"VELMAR_TEST_DSN_PG", "DSPgSQL", "Spojení: nešifrované"},
    };
    for (const auto& c : cases) {
        QVERIFY(LogIn(c.dsn, c.server, "CPAuto"));
        const QStringList lines = person_->Get<QLabel>("FactsLabel")->text().split('\n');
        // Exactly two lines: the server, then the security of the session. In the pattern below,
        // "10.11.19-MariaDB" matches as 10, .11, .19, a hyphen and the name, and "15.18 (" as 15,
        // .18, a space and the bracket. The driver's "10.11.000019" has neither ending and fails.
        QCOMPARE(lines.size(), 2);
        // The server's own version ("10.11.19-MariaDB-0+deb12u1", "15.18 (Debian ...)"),
        // not the driver's "10.11.000019" or "15.0.18".
        QVERIFY2(QRegularExpression("^(MariaDB|PostgreSQL) \\d+\\.\\d+[.0-9]*[- ](MariaDB|\\()")
                     .match(lines[0])
                     .hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QString(c.security));
        // Compares the pointers, which is enough to recognise the first case, as c refers to the
        // element of the array itself.
        if (c.dsn == cases[0].dsn) Screenshot(form_.get(), "walk-page2-facts");
    }
}

void TstWizardWalk::manualTests_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("charset");
    // The two flags are what the form must report after the login with the row's character set.
    QTest::addColumn<bool>("cp1250");
    QTest::addColumn<bool>("utf8");
    // A part of the database's message. For MariaDB it stops after 30 of the 36 letters, so a
    // message that shortens the long value still matches while its readable letters are checked.
    QTest::addColumn<QString>("duplicate");
    // The message holds the value in cp1250 there and is shown readably.
    QTest::newRow("MariaDB, detected cp1250")
        << "VELMAR_TEST_DSN_MARIADB"
        << "DSMySQL"
        << "CPAuto" << true << false << "Duplicate entry 'ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕř";
    QTest::newRow("MariaDB, utf8")
        << "VELMAR_TEST_DSN_MARIADB"
        << "DSMySQL"
        << "CPUTF8" << false << true << "Duplicate entry 'ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕř";
    // After utf8, only the new choice's flag is left.
    QTest::newRow("PostgreSQL") << "VELMAR_TEST_DSN_PG"
                                << "DSPgSQL"
                                << "CPAuto" << true << false << "duplicate key";
    QTest::newRow("MS SQL Server")
        << "VELMAR_TEST_DSN_MSSQL"
        << "DSMsSQL"
        << "CPAuto" << true << false << "Violation of PRIMARY KEY constraint";
}

void TstWizardWalk::manualTests() {
    QFETCH(QString, dsn);
    QFETCH(QString, server);
    QFETCH(QString, charset);
    // Two rows use the same MariaDB data source, and a row that failed halfway leaves its table
    // behind for the next.
    DropTable(dsn.toLatin1(), kTable);
    QVERIFY(LogIn(dsn.toLatin1(), server.toLatin1(), charset.toLatin1()));
    QTEST(form_->UseCp1250(), "cp1250");
    QTEST(form_->UseUtf8(), "utf8");
    const QString table = QString::fromLatin1(kTable);
    // Only Table1 and Value2 are typed. Insert, Select and Delete work with Table2 and Field2, so
    // the messages below that name 'wizard_tab' also show that creating the table filled these two
    // in.
    person_->Type("Table1", table);
    person_->Type("Value2", kCzech);

    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("CreateTable"));
    QCOMPARE(AnsweredTexts(),
             QStringList{"Tabulka 'wizard_tab' byla vytvořena. Obsahuje jedno textové pole s "
                         "názvem 'test_pole'."});
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Insert"));
    QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + kCzech + "' byla vložena do tabulky."});

    // The value is the primary key: a second insert fails with the
    // database's message and no success message.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Insert"));
    auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Error);
    QFETCH(QString, duplicate);
    QVERIFY2(answered[0].text.contains(duplicate), qPrintable(answered[0].text));

    // The letters come back unharmed.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Select"));
    answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Information);
    QCOMPARE(answered[0].text, "Tabulka 'wizard_tab' obsahuje tyto hodnoty:\n" + kCzech);
    Screenshot(form_.get(), "walk-page2-tests");
    ScreenshotMessage(answered[0], "walk-select-message");

    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Delete"));
    QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + kCzech + "' byla vymazána z tabulky."});
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Select"));
    answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Warning);
    QCOMPARE(answered[0].text, QString("Tabulka 'wizard_tab' je prázdná."));

    // Answering No must leave the table alone. The Select that follows proves it, since it still
    // reports an empty table and not an error.
    MsgDlgTestHook::SetNextAnswer(mrNo);
    QVERIFY(person_->Click("DropTable"));
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Select"));  // still there
    MsgDlgTestHook::SetNextAnswer(mrYes);
    // Answers are used in the order they were queued: Yes for the question, OK for the message
    // that the table is gone.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("DropTable"));
    // Nothing was taken since the first click on DropTable, so four texts have gathered: the
    // question refused, the list of the empty table, the question accepted and the confirmation.
    QCOMPARE(AnsweredTexts(), QStringList({"Opravdu chcete vymazat tabulku 'wizard_tab'?",
                                           "Tabulka 'wizard_tab' je prázdná.",
                                           "Opravdu chcete vymazat tabulku 'wizard_tab'?",
                                           "Tabulka 'wizard_tab' byla zrušena."}));
    // With the table dropped, the fields that pointed to it are emptied. They are filled in again
    // below, so that the next row or test does not begin with empty names.
    QCOMPARE(person_->Get<QLineEdit>("Table2")->text(), QString());
    QCOMPARE(person_->Get<QLineEdit>("Field2")->text(), QString());
    person_->Type("Table2", "test_tab");
    person_->Type("Field2", "test_pole");
}

void TstWizardWalk::hostileValues_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("charset");
    // Backslash escapes taken, and not.
    QTest::newRow("MariaDB") << "VELMAR_TEST_DSN_MARIADB"
                             << "DSMySQL"
                             << "CPAuto";
    QTest::newRow("MariaDB, NO_BACKSLASH_ESCAPES, utf8") << "VELMAR_TEST_DSN_MARIADB_NOBS"
                                                         << "DSMySQL"
                                                         << "CPUTF8";
    QTest::newRow("PostgreSQL, configured") << "VELMAR_TEST_DSN_PG"
                                            << "DSPgSQL"
                                            << "CPAuto";
    QTest::newRow("PostgreSQL at its defaults") << "VELMAR_TEST_DSN_PG_DEFAULT"
                                                << "DSPgSQL"
                                                << "CPAuto";
    // Apostrophes doubled, backslashes plain; values sent by sp_executesql.
    QTest::newRow("MS SQL Server") << "VELMAR_TEST_DSN_MSSQL"
                                   << "DSMsSQL"
                                   << "CPAuto";
}

// Whatever the session's escaping rules, a typed value is stored, listed and
// deleted exactly as typed; the other rows and the canary table stay.
void TstWizardWalk::hostileValues() {
    QFETCH(QString, dsn);
    QFETCH(QString, server);
    QFETCH(QString, charset);
    // The table comes from this object and not from the wizard, so what Stored reports does not
    // depend on the wizard's own way of writing.
    TWatchedTables tables(dsn.toLatin1(), "wizard_hostile");
    QVERIFY(LogIn(dsn.toLatin1(), server.toLatin1(), charset.toLatin1()));
    person_->Type("Table2", "wizard_hostile");
    person_->Type("Field2", "test_pole");

    const struct {
        const char* value;
        // A value with a space, a comma or double quotes in it is listed in double quotes, with
        // its own ones doubled: "x",'y' becomes """x"",'y'". Apostrophes and backslashes by
        // themselves leave it bare, as in a\\'\'b\.
        const char* listed;  // as the select message lists it
    } values[] = {
        {R"(x\'); DROP TABLE walk_canary; --)", R"("x\'); DROP TABLE walk_canary; --")"},
        {R"(\' OR 1=1) -- )", R"("\' OR 1=1) -- ")"},
        {R"('); DROP TABLE walk_canary; --)", R"("'); DROP TABLE walk_canary; --")"},
        {R"(') OR ('1'='1)", R"("') OR ('1'='1")"},
        {R"(\)", R"(\)"},
        {R"(a\\'\'b\)", R"(a\\'\'b\)"},
        {R"("x",'y')", R"("""x"",'y'")"},
    };
    for (const auto& v : values) {
        const QString value = QString::fromUtf8(v.value);
        // Each value starts with an empty table, so Stored and the list must show this value and
        // nothing else.
        tables.Execute("DELETE FROM wizard_hostile");
        person_->Type("Value2", value);

        MsgDlgTestHook::SetNextAnswer(mrOk);
        QVERIFY(person_->Click("Insert"));
        QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + value + "' byla vložena do tabulky."});
        // Read by the second session straight from the table, so a mistake that the wizard makes
        // the same way when writing and reading cannot hide.
        QCOMPARE(tables.Stored(), QStringList{Hex(value)});
        QVERIFY(tables.CanaryAlive());

        MsgDlgTestHook::SetNextAnswer(mrOk);
        QVERIFY(person_->Click("Select"));
        QCOMPARE(AnsweredTexts(), QStringList{"Tabulka 'wizard_hostile' obsahuje tyto hodnoty:\n" +
                                              QString::fromUtf8(v.listed)});

        // Added only after the list was compared. A Delete whose condition came apart, as OR 1=1
        // would make it, takes this row too and the comparison below fails.
        tables.Execute("INSERT INTO wizard_hostile VALUES ('keep_me')");
        MsgDlgTestHook::SetNextAnswer(mrOk);
        QVERIFY(person_->Click("Delete"));
        QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + value + "' byla vymazána z tabulky."});
        QCOMPARE(tables.Stored(), QStringList{Hex("keep_me")});
        QVERIFY(tables.CanaryAlive());
    }
}

// FreeTDS fails a bound value that the client character set cannot hold and
// leaves a half-built request that breaks the connection's next one: a typed
// letter that Windows-1250 lacks is '?' before it reaches the driver, and the
// connection goes on.
void TstWizardWalk::lettersWindows1250LacksBecomeQuestionMarks() {
    TWatchedTables tables("VELMAR_TEST_DSN_MSSQL", "wizard_lacks");
    QVERIFY(LogIn("VELMAR_TEST_DSN_MSSQL", "DSMsSQL", "CPAuto"));
    person_->Type("Table2", "wizard_lacks");
    person_->Type("Field2", "test_pole");
    // Ł, ó, d and ź are in Windows-1250, while ñ and 漢 are not. Each letter that is not becomes
    // one question mark, however many bytes it has in UTF-8, so the last is one '?' and not three.
    person_->Type("Value2", QString::fromUtf8("Łódź ñ 漢"));
    const QString sent = QString::fromUtf8("Łódź ? ?");

    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Insert"));
    QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + sent + "' byla vložena do tabulky."});
    QCOMPARE(tables.Stored(), QStringList{Hex(sent)});
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Select"));
    QCOMPARE(AnsweredTexts(),
             QStringList{"Tabulka 'wizard_lacks' obsahuje tyto hodnoty:\n\"" + sent + "\""});
    MsgDlgTestHook::SetNextAnswer(mrOk);
    // Finds the row only because the value is changed in the same way for Delete as it was for
    // Insert. Insert, Select and Delete run one after another on the same connection, which shows
    // that it still works.
    QVERIFY(person_->Click("Delete"));
    QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + sent + "' byla vymazána z tabulky."});
    QCOMPARE(tables.Stored(), QStringList());
    QVERIFY(tables.CanaryAlive());
}

void TstWizardWalk::multiByteSessions_data() {
    QTest::addColumn<QString>("dsn");
    QTest::newRow("GBK") << "VELMAR_TEST_DSN_MARIADB_GBK";
    QTest::newRow("Big5") << "VELMAR_TEST_DSN_MARIADB_BIG5";
}

// A session in a character set where a backslash can be the second byte of a
// letter (the MariaDB data source's CHARSET, kept as it is since PostgreSQL is
// chosen and its warning passed by): the typed value cannot change the
// statement. A Delete of "ż') OR 1=1 -- " keeps every other row, and a value
// the set can carry is stored exactly.
void TstWizardWalk::multiByteSessions() {
    QFETCH(QString, dsn);
    TWatchedTables tables(dsn.toLatin1(), "wizard_multibyte");
    for (const char* row : {"a", "b", "c"})
        tables.Execute(std::string("INSERT INTO wizard_multibyte VALUES ('") + row + "')");
    // Answers the warning that the chosen server type is not the one behind the data source. It
    // comes up during the login, so its answer has to be there first.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(LogIn(dsn.toLatin1(), "DSPgSQL", "CPAuto"));
    const auto warned = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(warned.size(), 1);
    QCOMPARE(warned[0].kind, MsgKind::Warning);
    // Typed text must not go out as UTF-8, or the case meant here would not arise.
    QVERIFY(!form_->UseUtf8());
    person_->Type("Table2", "wizard_multibyte");
    person_->Type("Field2", "test_pole");
    const QStringList rows{Hex("a"), Hex("b"), Hex("c")};

    // In Windows-1250 ż is the byte BF. A backslash (5C) put before the apostrophe would follow it
    // directly, and GBK and Big5 read BF 5C as one letter. The apostrophe would then end the text
    // and OR 1=1 would match all the rows.
    person_->Type("Value2", QString::fromUtf8("ż') OR 1=1 -- "));
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Delete"));
    const auto deleted = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(deleted.size(), 1);
    // The wording is left open, since the value may be refused or may simply match no row. What
    // counts is that no deletion is reported and that the three rows stay.
    QVERIFY2(!deleted[0].text.contains("byla vymazána"), qPrintable(deleted[0].text));
    QCOMPARE(tables.Stored(), rows);
    QVERIFY(tables.CanaryAlive());

    // Plain ASCII, which both character sets can carry. The backslash at the end stands just
    // before the closing apostrophe, where a wrong escape would do harm.
    const QString value = QStringLiteral("x') OR 1=1; DROP TABLE walk_canary; -- \\");
    person_->Type("Value2", value);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Insert"));
    QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + value + "' byla vložena do tabulky."});
    QStringList stored = rows;
    stored << Hex(value);
    // Stored gives its values sorted, so the expected list needs the same order: 61, 62, 63 and
    // then the new value, which begins with 78.
    stored.sort();
    QCOMPARE(tables.Stored(), stored);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Delete"));
    QCOMPARE(AnsweredTexts(), QStringList{"Hodnota '" + value + "' byla vymazána z tabulky."});
    QCOMPARE(tables.Stored(), rows);
    QVERIFY(tables.CanaryAlive());
}

void TstWizardWalk::badNames_data() {
    AddBothServers();
}

// A table or field name that is not a plain name is refused with our own
// message before anything is sent; the tables stay as they were.
void TstWizardWalk::badNames() {
    QFETCH(QString, dsn);
    QFETCH(QString, server);
    TWatchedTables tables(dsn.toLatin1(), "wizard_names");
    tables.Execute("INSERT INTO wizard_names VALUES ('1')");
    QVERIFY(LogIn(dsn.toLatin1(), server.toLatin1(), "CPAuto"));
    // Table1 and Field1 serve CreateTable and DropTable, Table2 and Field2 serve Select, Insert
    // and Delete. All four start out valid, so each case below has a single bad name.
    for (const char* field : {"Table1", "Table2"}) person_->Type(field, "wizard_names");
    for (const char* field : {"Field1", "Field2"}) person_->Type(field, "test_pole");
    person_->Type("Value2", "1");

    // These endings begin with the apostrophe that closes the quoted name. For an empty name the
    // message therefore reads "Název pole '' není platný", with nothing between the quotes.
    const QString tableRule =
        "' není platný: smí obsahovat jen písmena, číslice a podtržítko a nesmí začínat "
        "číslicí; před tečkou lze uvést schéma.";
    const QString fieldRule =
        "' není platný: smí obsahovat jen písmena, číslice a podtržítko a nesmí začínat "
        "číslicí.";
    const QString word = "' není platný: je to vyhrazené slovo SQL.";
    const struct {
        const char* field;
        const char* name;
        const char* button;
        QString message;
    } cases[] = {
        {"Table2", "wizard_names UNION SELECT table_name FROM information_schema.tables", "Select",
         "Název tabulky 'wizard_names UNION SELECT table_name FROM information_schema.tables" +
             tableRule},
        {"Table1", "wizard_names, walk_canary", "DropTable",
         "Název tabulky 'wizard_names, walk_canary" + tableRule},
        {"Table1", "walk_canary; --", "CreateTable", "Název tabulky 'walk_canary; --" + tableRule},
        {"Table2", "wizard_names;", "Insert", "Název tabulky 'wizard_names;" + tableRule},
        {"Field2", "1=1 OR test_pole", "Delete", "Název pole '1=1 OR test_pole" + fieldRule},
        {"Field2", "test_pole)", "Insert", "Název pole 'test_pole)" + fieldRule},
        {"Field1", "f varchar(9), g", "CreateTable", "Název pole 'f varchar(9), g" + fieldRule},
        {"Field2", "", "Select", "Název pole '" + fieldRule},
        // A word the server reads as a value, so that every row would match.
        {"Field2", "true", "Delete", "Název pole 'true" + word},
        {"Field2", "current_user", "Select", "Název pole 'current_user" + word},
    };
    const QStringList rows = tables.Stored();
    // The probe sees a statement that is sent.
    QStringList sessions = tables.OtherSessions();
    // A valid Select has to change the list of sessions. Without this proof the equal lists below
    // would also pass with a probe that sees nothing.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Select"));
    QCOMPARE(AnsweredTexts(), QStringList{"Tabulka 'wizard_names' obsahuje tyto hodnoty:\n1"});
    QVERIFY(tables.OtherSessions() != sessions);

    for (const auto& c : cases) {
        // The good name is put back at the end of the round, so that the next message is about its
        // own field and not about this one.
        const QString keep = person_->Get<QLineEdit>(c.field)->text();
        person_->Type(c.field, QString::fromUtf8(c.name));
        // Taken just before the click, since the comparison after it must cover this click alone.
        // Stored and CanaryAlive use the session that the probe leaves out, so they do not disturb
        // it.
        sessions = tables.OtherSessions();
        // One answer is enough for DropTable too: the bad name is refused before the question
        // whether to drop the table.
        MsgDlgTestHook::SetNextAnswer(mrOk);
        QVERIFY(person_->Click(c.button));
        const auto answered = MsgDlgTestHook::TakeAnswered();
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0].kind, MsgKind::Error);
        QCOMPARE(answered[0].text, c.message);
        if (&c == &cases[0]) ScreenshotMessage(answered[0], "walk-bad-name");
        QVERIFY2(tables.OtherSessions() == sessions, c.name);
        QCOMPARE(tables.Stored(), rows);
        QVERIFY(tables.CanaryAlive());
        person_->Type(c.field, keep);
    }
}

void TstWizardWalk::automaticTestPasses_data() {
    AddBothServers();
    QTest::newRow("MS SQL Server") << "VELMAR_TEST_DSN_MSSQL"
                                   << "DSMsSQL";
}

void TstWizardWalk::automaticTestPasses() {
    QFETCH(QString, dsn);
    QFETCH(QString, server);
    QVERIFY(LogIn(dsn.toLatin1(), server.toLatin1(), "CPAuto"));

    // No to the question changes nothing.
    MsgDlgTestHook::SetNextAnswer(mrNo);
    QVERIFY(person_->Click("RunBtn"));
    QCOMPARE(AnsweredTexts(), QStringList{"Test vymaže tabulku 'velmar4_test'. Ostatní tabulky v "
                                          "databázi zůstanou zachovány. Chcete pokračovat?"});
    QCOMPARE(person_->Page(), int(TDbTestForm::TSTest));

    QVERIFY(StartRun());
    // StartRun has just seen this box hidden, so its appearance has to be waited for.
    QVERIFY(QTest::qWaitFor([this] { return person_->BoxShown("ProgressBox"); }, 10000));
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("SuccessBox"));
    QVERIFY(!person_->BoxShown("FailedBox") && !person_->BoxShown("ProgressBox"));
    auto* verdict = person_->Get<QLabel>("Uspech");
    QCOMPARE(verdict->text(), kSuccess);
    QVERIFY(Fits(verdict));
    // The scratch table is dropped once at the beginning and once at the end. SQL Server's
    // statement names the schema in brackets, the others' do not, so on each server one of the two
    // counts is 0 and the sum is 2.
    const QStringList log = person_->Log().split('\n');
    // Every statement sent is there, the scratch table's last drop too.
    QCOMPARE(log.count("DROP TABLE velmar4_test") + log.count("DROP TABLE [dbo].[velmar4_test]"),
             2);
    QVERIFY(log.contains("### Transakce"));
    QCOMPARE(log.last(), kSuccess);
    // The value of the bar after a complete pass, the same for all three servers. A change in the
    // number of steps of the automatic test changes it.
    QCOMPARE(person_->Get<QProgressBar>("ProgressBar")->value(), 18);
    for (const char* name : {"Back4", "Cancel4", "RerunBtn"})
        QVERIFY2(person_->Get(name)->isEnabled(), name);
    Screenshot(form_.get(), "walk-page3-success-" + QString::fromLatin1(QTest::currentDataTag()));
}

void TstWizardWalk::stopAndRerunFromTheVerdict() {
    // Continues from the last row of automaticTestPasses, whose log and success box are still on
    // the page.
    QCOMPARE(person_->Page(), int(TDbTestForm::TSAuto));
    // No keeps the log and the verdict.
    const QString previous = person_->Log();
    MsgDlgTestHook::SetNextAnswer(mrNo);
    QVERIFY(person_->Click("RerunBtn"));
    QCOMPARE(person_->Log(), previous);
    QVERIFY(person_->BoxShown("SuccessBox"));
    // Clears the question just answered with No from the record, since its text is not compared
    // here.
    MsgDlgTestHook::TakeAnswered();

    QVERIFY(StartRun());
    // The stop should meet a run at work, so it waits for the heading of the creation step.
    // Pressed earlier, it could end the run before the statements began.
    QVERIFY(QTest::qWaitFor([this] { return person_->Log().contains("### Vytvoření"); }, 30000));
    Screenshot(form_.get(), "walk-page3-running");
    QVERIFY(person_->Click("StopBtn"));
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("FailedBox"));
    QCOMPARE(person_->Get<QLabel>("Chyba")->text(), QString("Test byl přerušen."));
    QCOMPARE(person_->Log().split('\n').last(), QString("Test byl přerušen."));

    // And once more to the end from the done state.
    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("SuccessBox"));
}

void TstWizardWalk::defaultPostgresFails() {
    QVERIFY(LogIn("VELMAR_TEST_DSN_PG_DEFAULT", "DSPgSQL", "CPAuto"));
    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("FailedBox"));
    auto* verdict = person_->Get<QLabel>("Chyba");
    // The driver's message, readable, as the log's last line.
    QVERIFY(!verdict->text().isEmpty());
    // U+FFFD is what a decoder puts in place of bytes it cannot read, so finding it would mean
    // that the message was read in the wrong character set.
    QVERIFY(!verdict->text().contains(QChar(0xFFFD)));
    QVERIFY(person_->Log().endsWith(verdict->text()));
    QVERIFY2(Fits(verdict), qPrintable(verdict->text()));
    // What to change, under the verdict and never in the log.
    auto* remedy = person_->Get<QLabel>("Napoveda");
    QVERIFY(remedy->isVisible());
    QCOMPARE(remedy->text(),
             QString("Co upravit: vypněte pro databázi standard_conforming_strings: ALTER "
                     "DATABASE velmar_pgdef SET standard_conforming_strings = off;"));
    QVERIFY2(Fits(remedy), qPrintable(remedy->text()));
    QVERIFY(!person_->Log().contains("Co upravit"));
    Screenshot(form_.get(), "walk-page3-failure");

    // It is a statement to run: dragged over with the mouse and copied.
    const QPoint end(remedy->width() - 1, remedy->height() - 1);
    QTest::mousePress(remedy, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(remedy, end);
    QTest::mouseRelease(remedy, Qt::LeftButton, {}, end);
    QCOMPARE(remedy->selectedText(), remedy->text());
    // Emptied first, so that a text copied earlier cannot make the comparison below pass.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(remedy, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), remedy->text());
}

// After the failed run above: the save dialog offers a name in the documents
// folder; cancelled, nothing is written; a folder that cannot be written
// gives the error box and leaves nothing there; saved, the file is the
// report of the run as the page shows it, without the password.
void TstWizardWalk::saveTheReport() {
    // Continues from the failed run of defaultPostgresFails: the log, the verdict and the remedy
    // on the page are what the report is compared with at the end.
    QCOMPARE(person_->Page(), int(TDbTestForm::TSAuto));
    QVERIFY(person_->Get("ReportBtn")->isEnabled());
    // The dialog's answer: the file chosen, or none for Cancel.
    const auto saveAs = [this](const QString& path, QString* offered = nullptr) {
        // Only leaves the handler to be run when the dialog opens, so it must be called before the
        // button is clicked. The path is copied, but `offered` is a pointer and has to live until
        // the dialog is closed. A check that fails inside returns from the handler alone.
        person_->WhileDialogOpen([path, offered](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            // A dialog of another kind is closed before the failure is recorded, or it would stay
            // open and hold up the test.
            if (!files) {
                dialog.reject();
                QFAIL("not the save dialog");
            }
            QCOMPARE(files->acceptMode(), QFileDialog::AcceptSave);
            // Qt's own texts in Czech, as the program's are.
            QStringList buttons;
            for (const QPushButton* b : files->findChildren<QPushButton*>()) buttons << b->text();
            QVERIFY2(buttons.contains("&Uložit") && buttons.contains("Zrušit"),
                     qPrintable(buttons.join('|')));
            // The object names used here and for the name field are those of Qt's own file dialog.
            // The platform's native dialog has no such child widgets, so the program has to show
            // Qt's.
            QCOMPARE(files->findChild<QLabel*>("lookInLabel")->text(), QString("Hledat v:"));
            Screenshot(files, "save-dialog");
            // Read before the dialog is cancelled or the name is typed over, while the offer still
            // stands.
            if (offered) *offered = files->selectedFiles().value(0);
            if (path.isEmpty()) return dialog.reject();
            // Typed over the name offered, as a person does.
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(path);
            dialog.accept();
        });
    };

    // Cancelled, through the button's access key: offered in the documents
    // folder, or in the home folder where there is none.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Puts HOME back when the function ends, also after a check that failed halfway, so that the
    // later tests do not run with a folder that is already deleted.
    const struct RestoreHome {
        QByteArray home;
        ~RestoreHome() { qputenv("HOME", home); }
    } restoreHome{realHome};
    // The order matters: in the first round the new home has no Documents folder and the offer
    // must fall back to the home folder, and the second round creates it. mkpath on a folder that
    // exists does nothing.
    for (const QString& folder : {home.path(), home.filePath("Documents")}) {
        QDir(folder).mkpath(".");
        QString offered;
        saveAs({}, &offered);
        // The key below reaches the button only when the window is active.
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // The key clicks the button as the mouse would, a moment later.
        QTest::keyClick(form_.get(), Qt::Key_U, Qt::AltModifier);
        // The handler fills this in once the dialog has opened, which happens after keyClick has
        // returned, so it has to be waited for with events running.
        QTRY_VERIFY(!offered.isEmpty());
        QCOMPARE(QFileInfo(offered).absolutePath(), folder);
        // The name is made of a fixed beginning, the data source and groups of four, two, two and
        // four digits. The digits change from run to run, so only their pattern is compared.
        QVERIFY2(
            QRegularExpression("^velmar4-test-velmar_pg_default-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\.txt$")
                .match(QFileInfo(offered).fileName())
                .hasMatch(),
            qPrintable(offered));
        QVERIFY(!QFileInfo::exists(offered));
        QCOMPARE(MsgDlgTestHook::TakeAnswered().size(), 0);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("velmar4-test.txt");
    {
        // Keeps the folder locked to the end of this block. It has to be open again below, where
        // the folder is listed and the same file is saved with success.
        velmar::testing::Unwritable locked(dir.path().toStdString());
        // Where the lock cannot be made, the error box would not come up. Skipping leaves the rest
        // of the function out as well.
        if (!locked.ok()) QSKIP("the folder cannot be made unwritable here");
        saveAs(path);
        MsgDlgTestHook::SetNextAnswer(mrOk);
        QVERIFY(person_->Click("ReportBtn"));
        const auto answered = MsgDlgTestHook::TakeAnswered();
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0].kind, MsgKind::Error);
        QVERIFY2(
            answered[0].text.startsWith("Zprávu o testu nelze uložit do souboru " + path + ": "),
            qPrintable(answered[0].text));
        ScreenshotMessage(answered[0], "walk-report-not-written");
    }
    // Hidden entries are listed too, so a temporary file left by the failed attempt would be
    // found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());

    // The same report, nothing lost, where it can be written.
    saveAs(path);
    QVERIFY(person_->Click("ReportBtn"));
    QCOMPARE(MsgDlgTestHook::TakeAnswered().size(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    // Each part is looked for by itself, so lines may be added between the parts but not inside
    // one. The last part ties the log, the verdict and the remedy together in the order of the
    // page.
    for (const QString& part :
         {QString("Velmar 4 - Test databáze\nProgram: velmar4-dbtest "),
          "\nDatový zdroj: velmar_pg_default\nUživatel: " + EnvText("VELMAR_TEST_USER") + "\n",
          QString("\nZvolený typ serveru: PostgreSQL\nDatabázový server: PostgreSQL "),
          QString("\nDatabáze: velmar_pgdef\nKódování spojení: UTF8\nZabezpečení spojení: "
                  "nešifrované\nOvladač ODBC: psqlodbca.so "),
          // The log as the page shows it, then the verdict and the remedy.
          "\nPrůběh testu:\n" + person_->Log() + "\n\nVýsledek: Test skončil neúspěšně\n" +
              person_->Get<QLabel>("Chyba")->text() + "\n" +
              person_->Get<QLabel>("Napoveda")->text() + "\nTrvání testu: "})
        QVERIFY2(report.contains(part), qPrintable(part + "\nin\n" + report));
    QVERIFY(!report.contains(EnvText("VELMAR_TEST_PASSWORD")));
    Screenshot(form_.get(), "walk-page3-saved");
}

void TstWizardWalk::knownFailuresShowWhatToChange_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The row's data source is listed and then removed before the login, so its "dsn" is empty and
    // the name velmar_vanishing is used.
    QTest::addColumn<bool>("vanished");
    // Tells where the failure shows: in an error box that keeps the window at the login, or in the
    // verdict of the automatic test after a login that succeeded.
    QTest::addColumn<bool>("atLogin");
    // The box about a server type that does not match the data source, empty where none is
    // expected. "PostgreSQL tested as MySQL" has both this and a failed login, so two boxes follow
    // each other there.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("remedy");  // a part of it that names the fix
    const QString user = EnvText("VELMAR_TEST_USER"), password = EnvText("VELMAR_TEST_PASSWORD");
    const QString nocreate = EnvText("VELMAR_TEST_NOCREATE_USER");
    const QString nocreatePassword = EnvText("VELMAR_TEST_NOCREATE_PASSWORD");
    QTest::newRow("PostgreSQL without WIN1250")
        << "VELMAR_TEST_DSN_PG_NOENC"
        << "DSPgSQL" << user << password << false << false << ""
        << "ConnSettings=SET client_encoding TO 'WIN1250'";
    QTest::newRow("MariaDB with NO_BACKSLASH_ESCAPES")
        << "VELMAR_TEST_DSN_MARIADB_NOBS"
        << "DSMySQL" << user << password << false << false << ""
        << "vypněte NO_BACKSLASH_ESCAPES";
    QTest::newRow("MariaDB, no right to create")
        << "VELMAR_TEST_DSN_MARIADB"
        << "DSMySQL" << nocreate << nocreatePassword << false << false << ""
        << "GRANT ALL PRIVILEGES ON `velmar`.* TO 'velmar_nocreate'@'%';";
    QTest::newRow("PostgreSQL, no right to create")
        << "VELMAR_TEST_DSN_PG"
        << "DSPgSQL" << nocreate << nocreatePassword << false << false << ""
        << "GRANT CREATE ON SCHEMA public TO velmar_nocreate;";
    QTest::newRow("PostgreSQL, wrong password")
        << "VELMAR_TEST_DSN_PG"
        << "DSPgSQL" << user << "Wrong-Secret-8472" << false << true << ""
        << "ALTER ROLE velmar LOGIN PASSWORD";
    QTest::newRow("MariaDB, no such database")
        << "VELMAR_TEST_DSN_MARIADB_NODB"
        << "DSMySQL" << user << password << false << true << ""
        << "GRANT ALL PRIVILEGES ON `velmar_missing`.*";
    QTest::newRow("PostgreSQL, no such database")
        << "VELMAR_TEST_DSN_PG_NODB"
        << "DSPgSQL" << user << password << false << true << ""
        << "CREATE DATABASE velmar_missing OWNER velmar;";
    QTest::newRow("MariaDB, closed port") << "VELMAR_TEST_DSN_MARIADB_CLOSED"
                                          << "DSMySQL" << user << password << false << true << ""
                                          << "opravte klíče SERVER a PORT.";
    QTest::newRow("PostgreSQL, closed port") << "VELMAR_TEST_DSN_PG_CLOSED"
                                             << "DSPgSQL" << user << password << false << true << ""
                                             << "opravte klíče Servername a Port.";
    QTest::newRow("no such data source") << ""
                                         << "DSPgSQL" << user << password << true << true << ""
                                         << "datový zdroj velmar_vanishing neexistuje";
    QTest::newRow("driver library missing") << "VELMAR_TEST_DSN_NODRIVER"
                                            << "DSMySQL" << user << password << false << true << ""
                                            << "nainstalujte ovladač ODBC";
    QTest::newRow("MariaDB tested as PostgreSQL")
        << "VELMAR_TEST_DSN_MARIADB"
        << "DSPgSQL" << user << password << false << false
        << "Zvolený typ serveru je PostgreSQL, ale datový zdroj vede na server MariaDB."
        << "zvolte typ serveru MySQL, datový zdroj velmar_mariadb vede na MariaDB.";
    QTest::newRow("MariaDB tested as MS SQL Server")
        << "VELMAR_TEST_DSN_MARIADB"
        << "DSMsSQL" << user << password << false << false
        << "Zvolený typ serveru je MS SQL Server, ale datový zdroj vede na server MariaDB."
        << "zvolte typ serveru MySQL, datový zdroj velmar_mariadb vede na MariaDB.";
    QTest::newRow("PostgreSQL tested as MySQL")
        << "VELMAR_TEST_DSN_PG"
        << "DSMySQL" << user << password << false << true
        << "Zvolený typ serveru je MySQL, ale datový zdroj vede na server PostgreSQL."
        << "zvolte typ serveru PostgreSQL, datový zdroj velmar_pg vede na PostgreSQL.";
    QTest::newRow("PostgreSQL tested as MS SQL Server")
        << "VELMAR_TEST_DSN_PG"
        << "DSMsSQL" << user << password << false << false
        << "Zvolený typ serveru je MS SQL Server, ale datový zdroj vede na server PostgreSQL."
        << "zvolte typ serveru PostgreSQL, datový zdroj velmar_pg vede na PostgreSQL.";
    QTest::newRow("MS SQL Server, no right to create")
        << "VELMAR_TEST_DSN_MSSQL"
        << "DSMsSQL" << nocreate << nocreatePassword << false << false << ""
        << "GRANT CREATE TABLE TO [velmar_nocreate];";
    QTest::newRow("MS SQL Server, wrong password")
        << "VELMAR_TEST_DSN_MSSQL"
        << "DSMsSQL" << user << "Wrong-Secret-8472" << false << true << ""
        << "ALTER LOGIN [velmar] WITH PASSWORD";
    QTest::newRow("MS SQL Server, no such database")
        << "VELMAR_TEST_DSN_MSSQL_NODB"
        << "DSMsSQL" << user << password << false << true << ""
        << "CREATE DATABASE [velmar_missing];";
    QTest::newRow("MS SQL Server tested as PostgreSQL")
        << "VELMAR_TEST_DSN_MSSQL"
        << "DSPgSQL" << user << password << false << false
        << "Zvolený typ serveru je PostgreSQL, ale datový zdroj vede na server Microsoft SQL "
           "Server."
        << "zvolte typ serveru MS SQL Server, datový zdroj velmar_mssql vede na Microsoft SQL "
           "Server.";
}

void TstWizardWalk::knownFailuresShowWhatToChange() {
    QFETCH(QString, dsn);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, vanished);
    QFETCH(bool, atLogin);
    QFETCH(QString, warning);
    QFETCH(QString, remedy);
    // A data source that is gone when "Připojit" is pressed: listed from a
    // copy of the user sources, then taken out of it. The driver manager has
    // not read it before.
    const QByteArray userSources = qgetenv("ODBCINI");
    QTemporaryDir dir;
    const QString copy = dir.filePath("odbc.ini");
    if (vanished) {
        QVERIFY(QFile::copy(QString::fromLocal8Bit(userSources), copy));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\n[velmar_vanishing]\nDriver=PostgreSQL ANSI\n");
        file.close();
        // Set before the way back to the data sources, because the list is read on that way. The
        // row before must therefore have left the window on another page, as it does by failing at
        // the login.
        qputenv("ODBCINI", copy.toLocal8Bit());
    }
    BackToDataSources();
    QVERIFY(person_->ChooseDsn(vanished ? QString("velmar_vanishing") : EnvText(dsn.toLatin1())));
    QVERIFY(person_->Click("DSNConnect"));
    if (vanished) {
        // QFile::copy does not overwrite, so the copy with the added section is removed before the
        // plain one takes its place under the same path.
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::copy(QString::fromLocal8Bit(userSources), copy));
    }
    person_->Type("DSUser", user);
    person_->Type("DSPassword", password);
    QVERIFY(person_->Choose("DSMySQL") && person_->Choose("CPAuto"));
    QVERIFY(person_->Choose(server.toLatin1()));
    // The warning comes first, and is only a warning.
    if (!warning.isEmpty()) MsgDlgTestHook::SetNextAnswer(mrOk);
    // Up to two answers wait, in the order of the boxes: the first for the warning, the second for
    // the failed login.
    if (atLogin) MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("ConfNext"));
    // Put back before the checks on the boxes, any of which may return and would otherwise leave
    // the following tests with the copy.
    qputenv("ODBCINI", userSources);
    auto answered = MsgDlgTestHook::TakeAnswered();
    if (!warning.isEmpty()) {
        QVERIFY(!answered.isEmpty());
        // Removes the warning, so that what remains is the login error alone, or nothing when the
        // login succeeded.
        const auto shown = answered.takeFirst();
        QCOMPARE(shown.kind, MsgKind::Warning);
        QCOMPARE(shown.text, warning);
    }
    if (atLogin) {
        QCOMPARE(person_->Page(), int(TDbTestForm::TSLogin));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered[0].kind, MsgKind::Error);
        // The driver's message, a blank line, and what to change.
        const QStringList parts = answered[0].text.split("\n\nCo upravit: ");
        // Exactly two parts mean that the remedy appears once, after one blank line. The check
        // below rejects an empty driver message and one that ends with a line break of its own.
        QCOMPARE(parts.size(), 2);
        QVERIFY(!parts[0].isEmpty() && !parts[0].endsWith('\n'));
        QVERIFY2(parts[1].contains(remedy), qPrintable(answered[0].text));
        if (QTest::currentDataTag() == QLatin1String("PostgreSQL, no such database"))
            ScreenshotMessage(answered[0], "walk-login-error-remedy");
        return;
    }
    QVERIFY(answered.isEmpty());
    QCOMPARE(person_->Page(), int(TDbTestForm::TSTest));
    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("FailedBox"));
    auto* label = person_->Get<QLabel>("Napoveda");
    QVERIFY(label->isVisible());
    QVERIFY(label->text().startsWith("Co upravit: "));
    QVERIFY2(label->text().contains(remedy), qPrintable(label->text()));
    QVERIFY2(Fits(label), qPrintable(label->text()));
    QVERIFY(person_->Log().endsWith(person_->Get<QLabel>("Chyba")->text()));
    // The remedy is advice beside the verdict and must not get into the log.
    QVERIFY(!person_->Log().contains("Co upravit"));
    if (QTest::currentDataTag() == QLatin1String("MariaDB tested as PostgreSQL"))
        Screenshot(form_.get(), "walk-page3-remedy-mismatch");
}

void TstWizardWalk::unknownFailureShowsNoRemedy() {
    QVERIFY(LogIn("VELMAR_TEST_DSN_PG", "DSPgSQL", "CPAuto"));
    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("SuccessBox"));
    // The place of the log when no remedy is shown, kept as the measure for the two comparisons at
    // the end.
    const QRect log = person_->Get("Debug")->geometry();
    {
        // Lives through the whole run, so that the scratch table's name is in use when it is
        // created. It is gone again at the end of the block, before the next runs need the name.
        ScratchNameTaken taken;
        QVERIFY(StartRun());
        QVERIFY(person_->WaitForVerdict());
    }
    QVERIFY(person_->BoxShown("FailedBox"));
    QVERIFY(person_->Get<QLabel>("Chyba")->text().contains("already exists"));
    QVERIFY(!person_->Get("Napoveda")->isVisible());
    // A run after one with a remedy gives the log its whole height back.
    QVERIFY(LogIn("VELMAR_TEST_DSN_PG_DEFAULT", "DSPgSQL", "CPAuto"));
    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->Get("Napoveda")->isVisible());
    // Proves that the remedy really took room from the log. Without it the last comparison would
    // hold even if the layout never changed.
    QVERIFY(person_->Get("Debug")->geometry() != log);
    QVERIFY(LogIn("VELMAR_TEST_DSN_PG", "DSPgSQL", "CPAuto"));
    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("SuccessBox"));
    QCOMPARE(person_->Get("Debug")->geometry(), log);
}

void TstWizardWalk::longDataSourceNameEndsTheList() {
    // A private copy of the user sources with a name longer than the driver
    // manager's buffer at the end.
    QTemporaryDir dir;
    const QByteArray original = qgetenv("ODBCINI");
    const QString copy =
        UserSourcesWith(dir, "[" + QByteArray(300, 'x') + "]\nDriver=MariaDB Unicode\n");
    QVERIFY(!copy.isEmpty());
    // The expected list is taken from the page as it stands, before the changed file is read: the
    // user sources only, because reading stops at the long name and the system sources are not
    // reached.
    QStringList userRows;
    for (int i = 0; i < person_->Rows(0).size(); ++i)
        if (person_->Rows(2).at(i) == "User DNS") userRows << person_->Rows(0).at(i);

    // Leaves the data source page first, since the list is read when going back to it.
    QVERIFY(LogIn("VELMAR_TEST_DSN_PG", "DSPgSQL", "CPAuto"));
    qputenv("ODBCINI", copy.toLocal8Bit());
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Back3"));
    // Restored right after the click that read the copy, so that the second Back3 below finds the
    // proper file and gets through to the page.
    qputenv("ODBCINI", original);

    // The error stops at the page shown; the list holds the user sources
    // read before the long name, sorted, and nothing is selected.
    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Error);
    qInfo("driver manager: %s", qPrintable(answered[0].text));
    QVERIFY(!answered[0].text.isEmpty());
    QCOMPARE(person_->Page(), int(TDbTestForm::TSTest));
    QCOMPARE(person_->Rows(0), userRows);
    QVERIFY(!person_->Get("DSNConnect")->isEnabled());
    ScreenshotMessage(answered[0], "walk-list-error");

    QVERIFY(person_->Click("Back3"));
    QVERIFY(person_->Rows(0).contains(EnvText("VELMAR_TEST_DSN_MARIADB_SYS")));
}

// A database whose every CREATE TABLE is refused with a message of 1,100 and
// more characters: the error box of the manual test and the verdict of the
// automatic test show all of it.
void TstWizardWalk::longServerMessageShownWhole() {
    // Has to match letter for letter what the function refuse() raises below: 24 characters, 61
    // times 18 and 6 more, 1,128 in all. A change to one needs the same change to the other.
    QString message = "Tabulku nelze vytvořit: ";
    for (int i = 0; i < 61; ++i) message += "zpráva 0123456789 ";
    message += "konec.";
    const QString database = QStringLiteral("velmar_longmsg");
    // A database left by a broken run is removed first. FORCE ends sessions that are still
    // connected to it and would block the drop.
    QVERIFY(PostgresAdmin("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"));
    QVERIFY(PostgresAdmin("postgres", "CREATE DATABASE " + database + " OWNER " +
                                          EnvText("VELMAR_TEST_USER") + " ENCODING 'UTF8'"));
    // Declared before the change of ODBCINI, so it runs after the file is restored, on any return.
    // The window is still connected to the database then, which is why this drop needs FORCE too.
    const struct DropDatabase {
        QString name;
        ~DropDatabase() { PostgresAdmin("postgres", "DROP DATABASE " + name + " WITH (FORCE)"); }
    } drop{database};
    QVERIFY(PostgresAdmin(database,
                          "CREATE FUNCTION refuse() RETURNS event_trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE EXCEPTION USING MESSAGE = 'Tabulku nelze vytvořit: ' || "
                          "repeat('zpráva 0123456789 ', 61) || 'konec.'; END$$"));
    // The tag limits the refusal to CREATE TABLE, so the other statements of the automatic test
    // pass, its first DROP TABLE among them. It works for this one database and goes away with it.
    QVERIFY(PostgresAdmin(database,
                          "CREATE EVENT TRIGGER refuse ON ddl_command_start WHEN TAG IN ('CREATE "
                          "TABLE') EXECUTE FUNCTION refuse()"));

    // A private copy of the user sources with one for that database.
    QTemporaryDir dir;
    const QByteArray original = qgetenv("ODBCINI");
    const QString copy = UserSourcesWith(
        dir, "[" + database.toLatin1() + "]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=" +
                 qgetenv("VELMAR_TEST_PG_PORT") + "\nDatabase=" + database.toLatin1() +
                 "\nConnSettings=SET client_encoding TO 'WIN1250'\n");
    QVERIFY(!copy.isEmpty());
    qputenv("ODBCINI", copy.toLocal8Bit());
    // LogIn takes the name of a variable and not of a data source, so the new source gets a
    // variable of its own.
    qputenv("VELMAR_TEST_DSN_LONGMSG", database.toLatin1());
    const struct RestoreOdbcIni {
        QByteArray original;
        ~RestoreOdbcIni() { qputenv("ODBCINI", original); }
    } restore{original};

    // The list is read again on the way back from the login page.
    if (person_->Page() == TDbTestForm::TSConnection) {
        // The test before leaves the window on the data source page, where going back does
        // nothing. Opening the login page of some listed source makes LogIn come back from it and
        // read the new list.
        QVERIFY(person_->ChooseDsn(EnvText("VELMAR_TEST_DSN_PG")));
        QVERIFY(person_->Click("DSNConnect"));
    }
    QVERIFY(LogIn("VELMAR_TEST_DSN_LONGMSG", "DSPgSQL", "CPAuto"));
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("CreateTable"));
    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Error);
    QVERIFY2(answered[0].text.contains(message), qPrintable(answered[0].text));
    ScreenshotMessage(answered[0], "walk-long-message");

    QVERIFY(StartRun());
    QVERIFY(person_->WaitForVerdict());
    QVERIFY(person_->BoxShown("FailedBox"));
    const QString verdict = person_->Get<QLabel>("Chyba")->text();
    QVERIFY2(verdict.contains(message), qPrintable(verdict));
    // The verdict may have several lines, while splitting the log gives single ones, so only the
    // two last lines can be compared.
    QCOMPARE(person_->Log().split('\n').last(), verdict.split('\n').last());
    // The box grows as far as the log lets it, then the verdict scrolls:
    // laid out whole, beside the scroll bar, every line of it within reach.
    QTest::qWait(0);  // the scroll area shows its bar on a queued call
    auto* area = person_->Get<QScrollArea>("ChybaScroll");
    auto* label = person_->Get<QLabel>("Chyba");
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(Fits(label));
    QVERIFY(bar->isVisible());
    // The label ends where the scroll bar begins, so the bar covers none of the text.
    QVERIFY(label->width() + bar->width() <= area->width());
    // The range of the bar and the visible height add up to the label's height: a label 300 high
    // in a view of 100 needs a maximum of 200. With less, the last lines could not be reached.
    QCOMPARE(bar->maximum() + area->viewport()->height(), label->height());
    const auto* log = person_->Get<QPlainTextEdit>("Debug");
    // The verdict must not push the log out of sight: at least five lines of it stay visible.
    QVERIFY(log->height() >= 5 * QFontMetrics(log->font()).lineSpacing());
    Screenshot(form_.get(), "walk-page3-long-message");
}

void TstWizardWalk::closeWhileAStatementBlocks_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("server");
    // Both statements keep other sessions away from the table, but they end differently:
    // PostgreSQL's lock goes with its transaction, MariaDB's with UNLOCK TABLES.
    QTest::addColumn<QString>("lock");
    QTest::newRow("PostgreSQL") << "VELMAR_TEST_DSN_PG"
                                << "DSPgSQL"
                                << "LOCK TABLE velmar4_test IN ACCESS EXCLUSIVE MODE";
    QTest::newRow("MariaDB") << "VELMAR_TEST_DSN_MARIADB"
                             << "DSMySQL"
                             << "LOCK TABLES velmar4_test WRITE";
}

void TstWizardWalk::closeWhileAStatementBlocks() {
    QFETCH(QString, dsn);
    QFETCH(QString, server);
    QFETCH(QString, lock);
    // The first row ends with the window destroyed, so the second needs a new one.
    if (!form_) OpenWindow();
    // Another session holds the scratch table: the run's first DROP TABLE
    // waits for it.
    OdbcConnection locker;
    locker.Open(Env(dsn.toLatin1()), Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
    // Only a table that exists can be locked, and an earlier run drops it at its end.
    locker.Execute("CREATE TABLE IF NOT EXISTS velmar4_test (retezec varchar(255))");
    // PostgreSQL takes LOCK TABLE only inside a transaction and holds the lock until that ends.
    locker.BeginTrans();
    locker.Execute(lock.toStdString());

    QVERIFY(LogIn(dsn.toLatin1(), server.toLatin1(), "CPAuto"));
    QVERIFY(StartRun());
    QVERIFY(QTest::qWaitFor([this] { return person_->Log().contains("DROP TABLE velmar4_test"); },
                            30000));
    // Gives the statement time to pass if nothing held it. That the DROP is still the last line
    // afterwards shows that it is really waiting.
    QTest::qWait(300);
    QCOMPARE(person_->Log().trimmed().split('\n').last(), QString("DROP TABLE velmar4_test"));

    // The close box, as the person ends the program.
    const auto started = std::chrono::steady_clock::now();
    form_->close();
    // Goes before the form it was built on. The time measured includes destroying the form, which
    // is where waiting for the blocked statement would show.
    person_.reset();
    form_.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    qInfo("window gone %lld ms after the close", static_cast<long long>(ms));
    // Far below the statement timeout (30 s): the blocked statement was
    // cancelled, not waited for.
    QVERIFY2(ms < 5000, "the runner was waited for");
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    // Released only after the time was taken: let go earlier, the DROP would finish by itself and
    // a quick close would prove nothing about cancelling.
    locker.RollbackTrans();
    // LOCK TABLES belongs to the session and outlasts a rollback, so MariaDB needs this statement
    // as well.
    if (server == "DSMySQL") locker.Execute("UNLOCK TABLES");
}

// The test class is declared in this source with Q_OBJECT, so its generated moc code has to be
// included below. Without it the program does not link.
VELMAR_QTEST_MAIN(TstWizardWalk)

#include "tst_wizard_walk.moc"

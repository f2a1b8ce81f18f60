// From an empty ODBC configuration to a passed automatic test, without a text
// editor: a source made in our dialog, tried there, saved, connected through
// and tested by the headless runner, on the throwaway servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "connection/odbc_connection.h"
#include "dialogdriver.h"
#include "dialogs/msgdlgtesthook.h"
#include "odbcconfig/dsnstore.h"
#include "support/private_odbc.h"
#include "support/qt_test_main.h"
#include "wizard/dsn/dsnconfigdialog.h"
#include "wizard/dsn/dsnlogindialog.h"
#include "wizard/dsn/odbcinstaller.h"

using namespace velmar;
using namespace velmar::testing;
using namespace dialogdriver;

namespace {

// An unset variable gives an empty string, not an error, so a missing setting shows up later as an
// empty field or a refused login.
QString Env(const char* name) {
    return qEnvironmentVariable(name);
}

// One data row of createTryAndRunTheTest. The rows fill it by position, so a new or moved field
// means changing each initializer below.
struct Server {
    QString driver;
    bool system;
    // These must match the key names in the dialog's attribute table, where RowOf looks for them:
    // the host is SERVER for MariaDB but Servername for PostgreSQL.
    QString hostKey, portKey, databaseKey;
    QString port, database;
    // Passed to the runner as --server and also made part of the data source's name, which keeps
    // the rows' sources apart.
    QString cliKind;
    QString refusal;  // the server's words for the wrong password
    QString remedy;   // what to change, as the login page says it; empty: none
};

// A statement run by the MariaDB server's administrator.
bool MariaDbAdmin(const QString& sql) {
    QProcess admin;
    // The mariadb client accepts --no-defaults only as its first option, so the order of this list
    // matters.
    admin.start(QStringLiteral("mariadb"),
                {"--no-defaults", "-S", Env("VELMAR_TEST_MARIADB_SOCKET"),
                 "-u" + Env("VELMAR_TEST_MARIADB_ADMIN"), "-e", sql});
    // False when the client cannot be started, runs over 30 seconds, crashes or exits with an
    // error code, so the caller needs just this one check.
    return admin.waitForFinished(30000) && admin.exitStatus() == QProcess::NormalExit &&
           admin.exitCode() == 0;
}

// Tries the dialog's settings with a login; returns the message shown.
QString TryConnection(TDsnConfigDialog* d, const QString& user, const QString& password) {
    // Set up before the click on TestButton, because the login dialog appears while that click is
    // still being handled. The login is captured by value, so the handler does not depend on the
    // caller's strings.
    WhenShown<TDsnLoginDialog>([=](TDsnLoginDialog* login) {
        Child<QLineEdit>(login, "UserEdit")->setText(user);
        Child<QLineEdit>(login, "PasswordEdit")->setText(password);
        Click(login, "ConnectButton");
    });
    // The answer to the result message is also given in advance: by the time Click returns, the
    // message has come and gone and can only be read from the record.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    Click(d, "TestButton");
    const QStringList messages = TakeMessages();
    // One message is the normal case. None gives an empty string and several are joined with "//",
    // so that a failing check prints whatever was shown.
    return messages.size() == 1 ? messages[0] : messages.join("//");
}

}  // namespace

// Lets a Server be carried in a QVariant, as a test data column needs. The macro specializes a Qt
// template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(Server)

class TestDsnServer : public QObject {
    Q_OBJECT

  private slots:
    // A failure here keeps QtTest from running any of the tests below. The one port checked stands
    // for the whole environment; the other variables are not looked at.
    void initTestCase() {
        if (Env("VELMAR_TEST_MARIADB_PORT").isEmpty())
            QFAIL("the test servers' environment is missing (run through ctest)");
        // The servers' drivers, but empty data source files of our own.
        odbc_ = std::make_unique<PrivateOdbc>();
        // Runs after the private configuration is in place: were it not in force, sources set up
        // on the machine could show here, and the run would stop before writing among them.
        QVERIFY(ListDsns(DsnScope::User).empty() && ListDsns(DsnScope::System).empty());
    }
    // Runs after each test function and data row, so a failure noted by the dialog helpers is
    // charged to the row in which it happened.
    void cleanup() {
        QVERIFY2(dialogdriver::Failure().isEmpty(), qPrintable(dialogdriver::Failure()));
    }

    // The rows cover both scopes and three sets of key names. The refusals and remedies spell out
    // velmar_special, so VELMAR_TEST_SPECIAL_USER has to hold that very name.
    void createTryAndRunTheTest_data() {
        QTest::addColumn<Server>("server");
        QTest::newRow("MariaDB, user source")
            << Server{"MariaDB Unicode", false, "SERVER", "PORT", "DATABASE",
                      Env("VELMAR_TEST_MARIADB_PORT"), Env("VELMAR_TEST_MARIADB_DATABASE"), "mysql",
                      "Přístup pro uživatele 'velmar_special'@"
                      "'127.0.0.1' (s heslem ANO)",
                      // The signature is the English text.
                      ""};
        // The remedy is compared with the end of the message, its leading blank line included, so
        // nothing may follow it in the dialog's text.
        QTest::newRow("PostgreSQL, system source")
            << Server{"PostgreSQL ANSI",
                      true,
                      "Servername",
                      "Port",
                      "Database",
                      Env("VELMAR_TEST_PG_PORT"),
                      Env("VELMAR_TEST_PG_DATABASE"),
                      "pgsql",
                      "password authentication failed for "
                      "user \"velmar_special\"",
                      "\n\nCo upravit: zadejte správné "
                      "uživatelské jméno a heslo; na serveru "
                      "je nastaví CREATE ROLE nebo ALTER ROLE "
                      "velmar_special LOGIN PASSWORD "
                      "'heslo';"};
        // The template's TDS_Version and ClientCharset as they come.
        QTest::newRow("MS SQL Server, user source")
            << Server{"FreeTDS",
                      false,
                      "Server",
                      "Port",
                      "Database",
                      Env("VELMAR_TEST_TDS_PORT"),
                      Env("VELMAR_TEST_TDS_DATABASE"),
                      "mssql",
                      "Login failed for user 'velmar_special'.",
                      "\n\nCo upravit: zadejte správné uživatelské jméno a heslo přihlášení SQL "
                      "Serveru; na serveru je nastaví CREATE LOGIN nebo ALTER LOGIN "
                      "[velmar_special] WITH PASSWORD = 'heslo'; server musí dovolovat ověřování "
                      "SQL Serveru."};
    }
    // The steps do not run in the order written: the handler given to WhenShown fills in the
    // dialog while InstallerCreateDataSource is still running. What it gathers in refused and
    // accepted is checked after that call returns.
    void createTryAndRunTheTest() {
        QFETCH(Server, server);
        // FreeTDS does not find a data source whose name has a letter beyond ASCII.
        const QString name =
            (server.cliKind == "mssql" ? QStringLiteral("novy %1") : QStringLiteral("nový %1"))
                .arg(server.cliKind);
        const QString user = Env("VELMAR_TEST_SPECIAL_USER");
        const QString password = Env("VELMAR_TEST_SPECIAL_PASSWORD");  // ; } { = % and blanks
        // Despite its name this is the state at the start of the row: nothing resets the files
        // between rows, so a later row already finds the sources saved by earlier ones.
        const PrivateOdbc::Snapshot empty = odbc_->Snap();
        // MariaDB answers in Czech, as a Czech administrator's server does,
        // until the end of this test whatever happens in it.
        QVERIFY(MariaDbAdmin("SET GLOBAL lc_messages = 'cs_CZ'"));
        // A failed QVERIFY returns from the function, and the destructor runs then too. The switch
        // is made in the PostgreSQL and SQL Server rows as well, so they also need the MariaDB
        // server to be up.
        const struct Restore {
            ~Restore() { MariaDbAdmin("SET GLOBAL lc_messages = DEFAULT"); }
        } restore;
        QString refused, accepted;
        // Captures by reference, which holds because the handler runs inside
        // InstallerCreateDataSource, while these locals still exist.
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            QComboBox* driverBox = Child<QComboBox>(d, "DriverBox");
            // The driver has to be chosen first: its template supplies the rows that RowOf looks
            // for below. findText gives -1 for a driver that is not in the list.
            driverBox->setCurrentIndex(driverBox->findText(server.driver));
            if (server.system) Click(d, "SystemScopeButton");
            Child<QLineEdit>(d, "NameEdit")->setText(name);
            QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
            // Column 1 holds the value; column 0 holds the key.
            TypeIntoCell(table, RowOf(table, server.hostKey), 1, Env("VELMAR_TEST_HOST"));
            TypeIntoCell(table, RowOf(table, server.portKey), 1, server.port);
            TypeIntoCell(table, RowOf(table, server.databaseKey), 1, server.database);
            // The wrong password goes first, so the second try also shows that the same dialog can
            // still connect after a refusal.
            refused = TryConnection(d, user, password + "x");
            accepted = TryConnection(d, user, password);
            QVERIFY(odbc_->Snap() == empty);  // trying writes nothing
            Click(d, "OkButton");
        });
        // Returns once the handler has clicked OkButton; true means that the source was saved,
        // while a cancelled dialog gives false.
        QVERIFY(InstallerCreateDataSource(nullptr));
        // A recorded message is the number of its kind, a bar and the text, so this checks at once
        // that a warning was shown and how it begins.
        QVERIFY2(refused.startsWith(QString::number(int(MsgKind::Warning)) +
                                    "|Připojení k serveru se nezdařilo:\n"),
                 qPrintable(refused));
        // Looked for anywhere in the text, as a driver may put its own prefixes before the
        // server's words.
        QVERIFY2(refused.contains(server.refusal), qPrintable(refused));
        // The same remedy as the login page's, or none.
        if (server.remedy.isEmpty())
            QVERIFY2(!refused.contains("Co upravit"), qPrintable(refused));
        else
            QVERIFY2(refused.endsWith(server.remedy), qPrintable(refused));
        // Compared as a whole, so a second message or any added text fails the row.
        QCOMPARE(accepted,
                 QString::number(int(MsgKind::Information)) + "|Připojení k serveru se podařilo.");

        // Connect through the saved source, as the login page will.
        OdbcConnection connection;
        // Only the source's name and the login are given here; the server, port and database have
        // to come from what the dialog saved.
        connection.Open(name.toStdString(), user.toStdString(), password.toStdString());
        QVERIFY(connection.IsOpen());
        connection.Close();

        // The whole automatic test passes through it.
        const QString cli = QStringLiteral(VELMAR_CLI);
        // Skipping this late still leaves the dialog, the saved source and the connection checked
        // in a build without the runner.
        if (cli.isEmpty()) QSKIP("the headless runner is not built");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Added to a copy of this process's environment, so the runner keeps the rest of its
        // settings. The password does not appear among its arguments, which other processes can
        // list.
        env.insert("VELMAR_DB_PASSWORD", password);
        run.setProcessEnvironment(env);
        run.start(cli, {"--dsn", name, "--user", user, "--server", server.cliKind});
        QVERIFY(run.waitForFinished(300000));
        // A crash and an error exit both fail the row. The report is the last 2000 bytes of the
        // output, where the run ended, and the whole error output.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 qPrintable(QString::fromUtf8(run.readAllStandardOutput().right(2000) +
                                              run.readAllStandardError())));
    }

    // A certificate from a CA the settings do not trust: the driver's refusal
    // with the remedy the login page gives for it.
    void certificateRefusalShowsWhatToChange() {
        QString refused;
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            QComboBox* driverBox = Child<QComboBox>(d, "DriverBox");
            driverBox->setCurrentIndex(driverBox->findText("MariaDB Unicode"));
            // The expected remedy below quotes this name in the middle of its sentence, so the two
            // change together.
            Child<QLineEdit>(d, "NameEdit")->setText("s cizí autoritou");
            QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
            TypeIntoCell(table, RowOf(table, "SERVER"), 1, Env("VELMAR_TEST_HOST"));
            TypeIntoCell(table, RowOf(table, "PORT"), 1, Env("VELMAR_TEST_MARIADB_PORT"));
            TypeIntoCell(table, RowOf(table, "DATABASE"), 1, Env("VELMAR_TEST_MARIADB_DATABASE"));
            // Neither key is in the table yet, so each pass adds a row and fills the last one:
            // with n rows before the click, the pair goes into row n. The QString wrappers give
            // both pairs one type, without which the braced list would not compile.
            for (const auto& [key, value] :
                 {std::pair{QString("SSLCA"), Env("VELMAR_TEST_TLS_OTHER_CA")},
                  std::pair{QString("SSLVERIFY"), QString("1")}}) {
                Click(d, "AddButton");
                TypeIntoCell(table, table->rowCount() - 1, 0, key);
                TypeIntoCell(table, table->rowCount() - 1, 1, value);
            }
            refused = TryConnection(d, Env("VELMAR_TEST_USER"), Env("VELMAR_TEST_PASSWORD"));
            // Cancelling ends the dialog without saving, which is why InstallerCreateDataSource
            // has to return false below.
            Click(d, "CancelButton");
        });
        QVERIFY(!InstallerCreateDataSource(nullptr));
        QVERIFY2(refused.contains("TLS/SSL error: self-signed certificate in certificate chain"),
                 qPrintable(refused));
        QVERIFY2(refused.endsWith("\n\nCo upravit: certifikát serveru nevydala certifikační "
                                  "autorita, které datový zdroj s cizí autoritou věří: v klíči "
                                  "SSLCA uveďte soubor s certifikátem autority, která ho vydala "
                                  "(SSLCA=/cesta/ca.pem, SSLVERIFY=1)."),
                 qPrintable(refused));
    }

    // A server that accepts the connection and never answers (the kernel
    // completes it; nobody reads): the dialog's test ends within the login
    // timeout plus 2 s, with the window painting meanwhile.
    void connectionTestToASilentServerEndsInTime_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("hostKey");
        QTest::addColumn<QString>("portKey");
        // The text that tells who gave up first: the driver with its own timeout, or the dialog
        // with its limit.
        QTest::addColumn<QString>("expected");
        QTest::newRow("MariaDB") << "MariaDB Unicode"
                                 << "SERVER"
                                 << "PORT"
                                 << "Server neodpověděl na přihlášení do 4 sekund.";
        // libpq's own timeout comes first.
        QTest::newRow("PostgreSQL") << "PostgreSQL ANSI"
                                    << "Servername"
                                    << "Port"
                                    << "timeout expired";
        // The template's TDS_Version=7.4: FreeTDS's own login timeout comes first.
        QTest::newRow("MS SQL Server") << "FreeTDS"
                                       << "Server"
                                       << "Port"
                                       << "[FreeTDS][SQL Server]Timeout expired";
    }
    void connectionTestToASilentServerEndsInTime() {
        QFETCH(QString, driver);
        QFETCH(QString, hostKey);
        QFETCH(QString, portKey);
        QFETCH(QString, expected);
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and bind lets the kernel pick a free one; a fixed port could
        // already be taken.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: getsockname can tell the chosen port only after bind. There is no
        // accept anywhere, so a connection waits in the backlog and its client gets no answer.
        QVERIFY(bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                listen(listener, 8) == 0 &&
                getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        // Declared before the dialog and therefore destroyed after it: the port stays open for as
        // long as the dialog may be using it.
        const struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{listener};
        // Shortens the waits for this test. No check that could return early stands between here
        // and qunsetenv, or later tests would run with these values.
        qputenv("VELMAR_TEST_TIMEOUTS", "2,3");
        DsnDefinition preset;
        preset.driver = driver.toStdString();
        preset.attributes = {{hostKey.toStdString(), "127.0.0.1"},
                             {portKey.toStdString(), std::to_string(ntohs(address.sin_port))}};
        // Built directly from a preset and shown without a modal loop of its own, so the test can
        // drive it from outside instead of from a WhenShown handler.
        TDsnConfigDialog dialog(nullptr, TDsnConfigDialog::Mode::Create, DsnScope::User, preset);
        dialog.show();
        int ticks = 0;
        QTimer tick;
        // The timer fires only while events are being processed, so the count shows whether the
        // window stayed alive during the try.
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        QElapsedTimer clock;
        clock.start();
        const QString message = TryConnection(&dialog, "tester", "secret");
        const qint64 took = clock.elapsed();
        qInfo("answered after %lld ms", static_cast<long long>(took));
        qunsetenv("VELMAR_TEST_TIMEOUTS");
        QVERIFY2(message.startsWith(QString::number(int(MsgKind::Warning)) +
                                    "|Připojení k serveru se nezdařilo:\n"),
                 qPrintable(message));
        QVERIFY2(message.contains(expected), qPrintable(message));
        // The 4 seconds of the dialog's limit and half a second of slack for a slow machine.
        QVERIFY(took < 4500);
        // Ten ticks of 100 ms are about one second of handled events; a try that blocked the event
        // loop would leave the count near zero.
        QVERIFY(ticks >= 10);
    }

  private:
    std::unique_ptr<PrivateOdbc> odbc_;
};

VELMAR_QTEST_MAIN(TestDsnServer)
#include "tst_dsnserver.moc"

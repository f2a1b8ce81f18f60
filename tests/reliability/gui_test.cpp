// The window under bad input and under load, on a scripted connection and a
// private ODBC configuration; closing it at every step of a run, as a program.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <clocale>
#include <fstream>

#include "dialogs/programresources.h"
#include "relay.h"
#include "support/private_odbc.h"
#include "support/qt_test_main.h"
#include "support/scratch_server.h"
#include "utils/cp1250.h"
#include "wizard_person.h"

using namespace velmar;
using velmar::testing::FakeConnection;
using velmar::testing::ScratchServer;

namespace {

// The user data sources of every test: one on the scripted connection, and
// one on the real MariaDB driver whose server accepts and never answers.
QByteArray UserSources(int silentPort) {
    return "[Alfa]\nDriver=Fake Driver\n\n[Silent]\nDriver=MariaDB "
           "Unicode\nSERVER=127.0.0.1\nPORT=" +
           QByteArray::number(silentPort) + "\nDATABASE=velmar\n";
}

void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The bad inputs every text field gets. For the manual tests: the value as
// its message shows it, and as it goes between the apostrophes of a session
// with backslash escapes and of a standard one (Windows-1250 bytes).
void AddBadInputs() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("bound");  // the Windows-1250 bytes that go to the driver
    QTest::newRow("empty") << QString() << QString() << QByteArray();
    QTest::newRow("10,000 characters")
        << QString(10000, QLatin1Char('a')) << QString(10000, QLatin1Char('a'))
        << QByteArray(10000, 'a');
    for (const char* text : {"a;DSN=other;UID=root", "{a}}b{", "a=b", "a'b", "a\"b", R"(a\b\)",
                             "%s%s%s%s", "%n%n%n%n"})
        QTest::newRow(text) << QString::fromLatin1(text) << QString::fromLatin1(text)
                            << QByteArray(text);
    // The euro sign is in Windows-1250 (0x80); the others become '?'.
    QTest::newRow("outside Windows-1250")
        << QString::fromUtf8("€日😀ŉ") << QString::fromUtf8("€???") << QByteArray("\x80???");
    // A CR LF is shown as one line break.
    QTest::newRow("control characters")
        << QStringLiteral("a\x01\x07\x1b\tb\r\nc") << QStringLiteral("a\x01\x07\x1b\tb\nc")
        << QByteArray("a\x01\x07\x1b\tb\r\nc");
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

class TstReliabilityGui : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginFields_data() { AddBadInputs(); }
    void loginFields();
    void manualTestFields_data() { AddBadInputs(); }
    void manualTestFields();
    void dataSourceNames();
    void thousandRunsBackToBack();
    void closeAtEveryStep_data();
    void closeAtEveryStep();

  private:
    // A fresh window, shown, on the scratch server or on a fake that takes
    // any statement.
    void Open(bool scratch = true);
    bool LogIn(const QString& user = QStringLiteral("tester"),
               const QString& password = QStringLiteral("secret"));

    std::unique_ptr<velmar::testing::PrivateOdbc> odbc_;
    velmar::testing::TcpRelay silent_{velmar::testing::TcpRelay::ClosedPort()};
    FakeConnection* server_ = nullptr;
    std::vector<std::array<std::string, 3>> opened_;
    std::unique_ptr<TDbTestForm> form_;
    std::unique_ptr<TPerson> person_;
};

void TstReliabilityGui::initTestCase() {
    silent_.Set(velmar::testing::TcpRelay::Mode::Silent);
    odbc_ = std::make_unique<velmar::testing::PrivateOdbc>(
        "[Fake Driver]\nDriver=/nonexistent/libfake.so\n\n" +
        velmar::testing::PrivateOdbc::DebianDrivers());
    WriteFile(QString::fromStdString(odbc_->userIni()), UserSources(silent_.Port()));
}

void TstReliabilityGui::init() {
    MsgDlgTestHook::Reset();
    opened_.clear();
}

void TstReliabilityGui::cleanup() {
    if (person_) QCOMPARE(person_->TakeUnexpected().join(" | "), QString());
    QCOMPARE(MsgDlgTestHook::PendingAnswers(), 0);
    person_.reset();
    form_.reset();
    WriteFile(QString::fromStdString(odbc_->userIni()), UserSources(silent_.Port()));
}

void TstReliabilityGui::Open(bool scratch) {
    std::unique_ptr<FakeConnection> server;
    if (scratch)
        server = std::make_unique<ScratchServer>(MYSQL4);
    else
        server = std::make_unique<FakeConnection>();
    server_ = server.get();
    server_->onOpen = [this](const std::string& d, const std::string& u, const std::string& p) {
        opened_.push_back({d, u, p});
    };
    form_ = std::make_unique<TDbTestForm>(std::move(server));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    person_ = std::make_unique<TPerson>(*form_);
}

bool TstReliabilityGui::LogIn(const QString& user, const QString& password) {
    if (!person_->ChooseDsn(QStringLiteral("Alfa")) || !person_->Click("DSNConnect")) return false;
    person_->Get<QLineEdit>("DSUser")->setText(user);
    person_->Get<QLineEdit>("DSPassword")->setText(password);
    person_->Choose("DSMySQL");
    person_->Choose("CP1250");
    return person_->Click("ConfNext") && person_->Page() == TDbTestForm::TSTest;
}

// Whatever is typed reaches the connection as it is, in its own argument; the
// other two stay as they were. An empty user name cannot go on.
void TstReliabilityGui::loginFields() {
    QFETCH(QString, input);
    for (const bool asUser : {true, false}) {
        Open();
        const QString user = asUser ? input : QStringLiteral("tester");
        const QString password = asUser ? QStringLiteral("secret") : input;
        const bool loggedIn = LogIn(user, password);
        if (user.isEmpty()) {
            QVERIFY(!loggedIn);
            QVERIFY(!person_->Get("ConfNext")->isEnabled());
            QVERIFY(opened_.empty());
        } else {
            QVERIFY(loggedIn);
            QCOMPARE(opened_.size(), size_t(1));
            QCOMPARE(opened_[0][0], std::string("Alfa"));
            QCOMPARE(opened_[0][1], user.toUtf8().toStdString());
            QCOMPARE(opened_[0][2], password.toUtf8().toStdString());
        }
        person_.reset();
        form_.reset();
        opened_.clear();
    }
}

// A typed value goes to the driver bound, as its Windows-1250 bytes, and is
// shown back as typed (with '?' for what Windows-1250 lacks), never read as a
// pattern. As a table name only a plain name is sent.
void TstReliabilityGui::manualTestFields() {
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QFETCH(QByteArray, bound);
    Open(/*scratch=*/false);
    QVERIFY(LogIn());
    person_->Get<QLineEdit>("Table2")->setText(QStringLiteral("t"));
    person_->Get<QLineEdit>("Field2")->setText(QStringLiteral("f"));
    person_->Get<QLineEdit>("Value2")->setText(input);
    server_->calls.clear();
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Insert"));
    QCOMPARE(server_->Statements(), std::vector<std::string>{"INSERT INTO t (f) VALUES (?)"});
    QCOMPARE(server_->parameters.back(), std::vector<std::string>{bound.toStdString()});
    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), qsizetype(1));
    QCOMPARE(answered[0].text, "Hodnota '" + shown + "' byla vložena do tabulky.");

    // As a table name: only a plain name reaches the statement and its
    // message; anything else is refused with nothing sent.
    person_->Get<QLineEdit>("Table1")->setText(input);
    person_->Get<QLineEdit>("Field1")->setText(QStringLiteral("f"));
    server_->calls.clear();
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("CreateTable"));
    const auto created = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(created.size(), qsizetype(1));
    const std::vector<std::string> sent = server_->Statements();
    if (QByteArray(QTest::currentDataTag()) == "10,000 characters") {
        QCOMPARE(sent, std::vector<std::string>{"CREATE TABLE " + std::string(10000, 'a') +
                                                " (f varchar (255) NOT NULL DEFAULT '' PRIMARY "
                                                "KEY) ENGINE = INNODB"});
        QCOMPARE(
            created[0].text,
            "Tabulka '" + shown + "' byla vytvořena. Obsahuje jedno textové pole s názvem 'f'.");
    } else {
        QCOMPARE(sent, std::vector<std::string>{});
        QCOMPARE(created[0].kind, MsgKind::Error);
        QCOMPARE(created[0].text, "Název tabulky '" + shown +
                                      "' není platný: smí obsahovat jen písmena, číslice a "
                                      "podtržítko a nesmí začínat číslicí; před tečkou lze uvést "
                                      "schéma.");
        QCOMPARE(person_->Get<QLineEdit>("Table2")->text(), QStringLiteral("t"));
    }
}

// Data source names with every awkward character: listed, chosen and opened
// as they are. A name too long for the driver manager ends the list with its
// message; what was read before it stays.
void TstReliabilityGui::dataSourceNames() {
    const QList<QByteArray> names{"a;DSN=b", "{a}}b{", "a=b",    "a'b",
                                  "a\"b",    "a\\b",   "%s%n%s", "\xE2\x82\xAC\xE6\x97\xA5",
                                  "a\tb"};
    QByteArray ini;
    for (const QByteArray& name : names) ini += "[" + name + "]\nDriver=Fake Driver\n\n";
    ini += "[" + QByteArray(10000, 'n') + "]\nDriver=Fake Driver\n\n";
    WriteFile(QString::fromStdString(odbc_->userIni()), ini);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    Open();
    const auto refused = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(refused.size(), qsizetype(1));
    QVERIFY(refused[0].text.contains(QStringLiteral("truncated")));
    QCOMPARE(person_->Rows(0).size(), names.size());
    WriteFile(QString::fromStdString(odbc_->userIni()), ini.left(ini.indexOf("[nnn")));
    for (const QByteArray& name : names) {
        const QString shown = QString::fromUtf8(name);
        QVERIFY2(person_->Rows(0).contains(shown), name.constData());
        QVERIFY(person_->ChooseDsn(shown));
        QVERIFY(person_->Click("DSNConnect"));
        person_->Get<QLineEdit>("DSUser")->setText(QStringLiteral("tester"));
        person_->Choose("DSMySQL");
        person_->Choose("CP1250");
        QVERIFY(person_->Click("ConfNext"));
        QCOMPARE(opened_.back()[0], name.toStdString());
        QVERIFY(person_->Click("Back3"));
    }
}

// Each run's done handler asks for the next one, as the rerun button does:
// exactly 1,000 runs, none lost, and memory does not grow with them.
void TstReliabilityGui::thousandRunsBackToBack() {
    constexpr int kRuns = 1000;
    Open();
    QVERIFY(LogIn());
    TDbTestThread& runner = form_->TestThread();
    int starts = 0, done = 0, failed = 0;
    long warmedUp = 0;
    const auto start = runner.OnTestStart;
    const auto finish = runner.OnTestDone;
    runner.OnTestStart = [&](std::int32_t n) {
        ++starts;
        start(n);
    };
    runner.OnTestDone = [&](bool f, const std::string& text) {
        finish(f, text);
        ++done;
        failed += f;
        if (done == 100) warmedUp = ResidentKiB();
        MsgDlgTestHook::TakeAnswered();
        if (done < kRuns) {
            MsgDlgTestHook::SetNextAnswer(mrYes);
            person_->Get<QPushButton>("RerunBtn")->click();
        }
    };
    // An event loop of its own: qWaitFor would sleep between its turns and
    // hold up every queued call of the runner.
    QEventLoop loop;
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done >= kRuns) loop.quit();
    });
    check.start(50);
    MsgDlgTestHook::SetNextAnswer(mrYes);
    QVERIFY(person_->Click("RunBtn"));
    loop.exec();
    QTest::qWait(200);
    QCOMPARE(done, kRuns);
    QCOMPARE(starts, kRuns);
    QCOMPARE(failed, 0);
    const long growth = ResidentKiB() - warmedUp;
    qInfo("resident memory after 100 runs %ld KiB, growth over 900 more %ld KiB", warmedUp, growth);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers hold freed memory back on purpose; LeakSanitizer checks
    // for leaks at the end instead.
    Q_UNUSED(growth);
#else
    QVERIFY2(growth < 16 * 1024, "memory grows with the runs");
#endif
}

void TstReliabilityGui::closeAtEveryStep_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("stall");
    QTest::addColumn<QString>("target");  // the window the close request goes to
    for (int step = 1; step <= 18; ++step)
        QTest::addRow("step %d, cancellable", step)
            << QString::number(step) << QStringLiteral("cancellable") << QStringLiteral("window");
    for (int step : {1, 9, 18})
        QTest::addRow("step %d, frozen", step)
            << QString::number(step) << QStringLiteral("frozen") << QStringLiteral("window");
    // The real connection, its login waiting for a server that never answers.
    QTest::addRow("login, frozen")
        << QStringLiteral("login") << QStringLiteral("frozen") << QStringLiteral("window");
    QTest::addRow("login, frozen, closed at the wait dialog")
        << QStringLiteral("login") << QStringLiteral("frozen") << QStringLiteral("wait");
    // The data source dialog open over the window, its connection test waiting.
    QTest::addRow("data source dialog's test, frozen")
        << QStringLiteral("dsntest") << QStringLiteral("frozen") << QStringLiteral("window");
}

// The program ends within about 2 seconds of the close, with status 0. A
// statement that honours the cancel lets the runner be joined; a frozen one
// leaves only the emergency exit after the grace time.
void TstReliabilityGui::closeAtEveryStep() {
    QFETCH(QString, step);
    QFETCH(QString, stall);
    QFETCH(QString, target);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{step, stall};
    if (step == QStringLiteral("login")) arguments << target;
    program.start(QStringLiteral(VELMAR_CLOSING_WINDOW), arguments);
    QVERIFY(program.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return program.canReadLine() || program.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(program.readLine().trimmed(), QByteArray("closing"));
    QElapsedTimer sinceClose;
    sinceClose.start();
    // Already over by now is fine: waitForFinished would call that a failure.
    const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(10000);
    const qint64 took = sinceClose.elapsed();
    if (!ended) program.kill();
    QVERIFY2(ended, "the program did not end");
    qInfo("ended %lld ms after the close", static_cast<long long>(took));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(took < 2500);
    const bool joined = program.readAll().trimmed() == "joined";
    QCOMPARE(joined, stall == QStringLiteral("cancellable"));
    // The login is given up by the connection itself, not ended by the
    // window's last resort after the grace time.
    if (step == "login" || step == "dsntest")
        QVERIFY2(took < 1200, "the login kept the program waiting");
}

VELMAR_QTEST_MAIN(TstReliabilityGui)

#include "gui_test.moc"

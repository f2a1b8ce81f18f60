// The wizard window on a scripted connection and a private ODBC configuration:
// no clipped text, the data source list and its installer buttons, the login
// page, the connection procedure around the wait dialog, the manual tests of
// every server kind, keyboard roles and closing the window during a run.
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>

#include "dialogs/clockanimation.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "support/fake_connection.h"
#include "support/private_odbc.h"
#include "support/qt_test_main.h"
#include "utils/cp1250.h"
#include "wizard_person.h"

using namespace velmar;
using velmar::testing::Bytes;
using velmar::testing::FakeConnection;
using velmar::testing::TextRows;

namespace {

// A scripted connection whose statements can block until they are cancelled.
class TCancellableFake : public FakeConnection {
  public:
    // The flag stays set for the life of the fake, so a Cancel that arrives before a statement
    // blocks still counts: the later wait finds the predicate true and returns at once.
    void Cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        cancelledChanged_.notify_all();
    }
    // Blocks until Cancel, at most `limit`; true when cancelled.
    bool BlockUntilCancelled(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        // Raised while the mutex is held and before the wait. A test that sees it and calls Cancel
        // cannot take the mutex until the wait has released it, so the wake-up is not lost.
        blocking = true;
        return cancelledChanged_.wait_for(lock, limit, [this] { return cancelled_; });
    }
    // Read without the mutex by the test's polling loop while the thread that runs the statement
    // sets it, hence atomic. It does not fall back to false; Open makes a new fake for each test.
    std::atomic<bool> blocking{false};

  private:
    std::mutex mutex_;
    std::condition_variable cancelledChanged_;
    bool cancelled_ = false;
};

// Replaces the whole content of the file. When the file cannot be opened, QVERIFY records the
// failure and leaves only this helper, so the calling test goes on.
void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// "Alfa" is both a system and a user source, with different drivers, so tests must name the scope
// when they mean one of the two rows.
const QByteArray kSystemIni = "[Alfa]\nDriver=Other Driver\n";
// The sections stand out of alphabetical order, so a list that merely kept the order of the file
// would fail dataSourceList. The escaped bytes are "čáp" in UTF-8.
const QByteArray kUserIni =
    "[zeta]\nDriver=Fake Driver\n\n[Alfa]\nDriver=Fake Driver\n\n"
    "[hora]\nDriver=Fake Driver\n\n[chata]\nDriver=Fake Driver\n\n"
    "[\xC4\x8D\xC3\xA1p]\nDriver=Fake Driver\n";

QString Readable(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

// Qt Test runs initTestCase once, then init, one slot and cleanup for every test and every row of
// its _data slot. Each test opens its own window through Open, so what passes from test to test is
// the private ODBC folder, the environment and the message hook; init and cleanup put those back.
// Message boxes are answered from a queue that a test fills before the click that raises them.
class TstWizardForm : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noTextClipped();
    void buttonPictures();
    void dataSourceList();
    void emptyDataSourceList();
    void deleteDataSource_data();
    void deleteDataSource();
    void installerDialogsCancelled_data();
    void installerDialogsCancelled();
    void installerFailureKeepsTheList();
    void caseTwinsInTheList();
    void loginControls();
    void connectFailureBehindWaitDialog();
    void detectionWarningWhileWaitDialogUp();
    void charsetChoices_data();
    void charsetChoices();
    void manualStatements_data();
    void manualStatements();
    void selectMessages_data();
    void selectMessages();
    void keyboardRoles();
    void reportButtonWaitsAndHasItsOwnKey();
    void tabLeavesMultiLineBoxes_data();
    void tabLeavesMultiLineBoxes();
    void closeDuringRun_data();
    void closeDuringRun();

  private:
    // A fresh window on the fake, shown.
    void Open();
    // Chooses the data source "Alfa", logs in as "tester" with the server and
    // charset radios named; true on the test page.
    bool LogIn(const char* server, const char* charset = "CPAuto");

    // Made once in initTestCase and kept for all tests; only the content of its files changes
    // between them.
    std::unique_ptr<velmar::testing::PrivateOdbc> odbc_;
    // Not owned: the window takes the connection over in Open. The pointer is valid only as long
    // as form_ lives.
    TCancellableFake* fake_ = nullptr;
    // person_ is built on *form_, so it is declared after it and is released first, here and in
    // cleanup.
    std::unique_ptr<TDbTestForm> form_;
    std::unique_ptr<TPerson> person_;
};

void TstWizardForm::initTestCase() {
    // Drivers are not loaded for listing; the names only have to be there.
    odbc_ = std::make_unique<velmar::testing::PrivateOdbc>(
        "[Fake Driver]\nDriver=/nonexistent/libfake.so\n\n"
        "[Other Driver]\nDriver=/nonexistent/libother.so\n");
    // emptyDataSourceList points ODBCINI at this file. init does not rewrite it, so it has to stay
    // empty.
    WriteFile(QString::fromStdString(odbc_->folder() + "/empty.ini"), "");
}

void TstWizardForm::init() {
    // A test that failed halfway may leave answers in the queue, and they would answer the next
    // test's questions. The two ini files are rewritten for a similar reason: tests delete sources
    // and replace whole files.
    MsgDlgTestHook::Reset();
    WriteFile(QString::fromStdString(odbc_->systemIni()), kSystemIni);
    WriteFile(QString::fromStdString(odbc_->userIni()), kUserIni);
}

void TstWizardForm::cleanup() {
    // person_ may be null here, because closeDuringRun destroys it and the window itself. The
    // joined text makes a failure show the unexpected messages themselves.
    if (person_) QCOMPARE(person_->TakeUnexpected().join(" | "), QString());
    // An answer left over means that a message the test expected did not come up. The cursor and
    // the wait dialog are checked before the window is destroyed, so its destructor cannot hide
    // that one of them stayed behind.
    QCOMPARE(MsgDlgTestHook::PendingAnswers(), 0);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(TDlgCekej::Instance() == nullptr);
    person_.reset();
    form_.reset();
    fake_ = nullptr;
    // Undoes the redirection made by emptyDataSourceList; without it the following tests would
    // read the empty file.
    qputenv("ODBCINI", odbc_->userIni().c_str());
}

void TstWizardForm::Open() {
    auto fake = std::make_unique<TCancellableFake>();
    // Taken before the move below, which leaves the unique_ptr empty.
    fake_ = fake.get();
    form_ = std::make_unique<TDbTestForm>(std::move(fake));
    person_ = std::make_unique<TPerson>(*form_);
    form_->show();
    // Clicks and size checks need a window that is really on the screen, so the wait comes before
    // any of them.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

bool TstWizardForm::LogIn(const char* server, const char* charset) {
    if (!person_->ChooseDsn(QStringLiteral("Alfa")) || !person_->Click("DSNConnect")) return false;
    person_->Type("DSUser", QStringLiteral("tester"));
    person_->Type("DSPassword", QStringLiteral("secret"));
    // The charset radios can be chosen only while MySQL is selected.
    if (person_->Get(charset)->isEnabled()) person_->Choose(charset);
    // Chosen after the charset, because another server greys the charset radios. That is how
    // charsetChoices reaches MS SQL with "CPUTF8" still checked.
    person_->Choose(server);
    // A refused connection leaves the login page up, so the page check turns it into false even
    // though the click itself was possible.
    return person_->Click("ConfNext") && person_->Page() == TDbTestForm::TSTest;
}

void TstWizardForm::noTextClipped() {
    Open();
    // The pages after the first are built when first needed and laid out
    // when first shown: show each once.
    auto* pages = person_->Get<QStackedWidget>("Pages");
    // Counting down leaves page 0 as the current one when the loop ends.
    for (int page = pages->count() - 1; page >= 0; --page) {
        form_->PageWidget(page);
        pages->setCurrentIndex(page);
    }
    // Names are gathered over the whole window instead of stopping at the first, so one failing
    // run lists every clipped widget.
    QStringList clipped;
    for (QWidget* w : form_->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // A wrapped label fits when the height it needs at its present width is available; one
        // without wrapping must fit in both directions on a single layout. Empty labels are passed
        // over.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const bool fits = label->wordWrap()
                                  ? label->heightForWidth(label->width()) <= label->height()
                                  : label->sizeHint().width() <= label->width() &&
                                        label->sizeHint().height() <= label->height();
            if (!fits) clipped << name;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->sizeHint().width() > button->width()) clipped << name;
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->minimumSizeHint().width() > group->width()) clipped << name;
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w);
                   memo && memo->property("sideText").toBool()) {
            // Each line of the side texts on a line of its own, all in sight.
            const QFontMetrics metrics(memo->font());
            // The document keeps its margin on both sides of the text: a viewport 200 pixels wide
            // with a margin of 4 leaves 192 for a line. A wider line would wrap and push the rest
            // down.
            const qreal room = memo->viewport()->width() - 2 * memo->document()->documentMargin();
            for (auto block = memo->document()->begin(); block.isValid(); block = block.next())
                if (metrics.horizontalAdvance(block.text().trimmed()) > room)
                    clipped << name + ": " + block.text();
            // Counts one text line per block, which holds because wider lines have been reported
            // above: 10 blocks with a line spacing of 15 need a viewport 150 pixels high.
            if (memo->document()->blockCount() * metrics.lineSpacing() > memo->viewport()->height())
                clipped << name;
        }
    }
    // Comparing with an empty string instead of checking isEmpty puts the clipped names into the
    // failure message.
    QCOMPARE(clipped.join(", "), QString());

    // The log's face is fixed-pitch and has the Czech letters.
    const QFont log = person_->Get("Debug")->font();
    QVERIFY(QFontInfo(log).fixedPitch());
    // U+0159 is "ř", a letter that a font limited to Western European characters lacks.
    QVERIFY(QFontMetrics(log).inFont(QChar(0x0159)));
}

void TstWizardForm::buttonPictures() {
    Open();
    // Pages are built when first needed and findChildren sees only widgets that exist, so the
    // automatic test page is asked for before the buttons are counted.
    form_->PageWidget(TDbTestForm::TSAuto);
    // Every "&Konec" shows the toolkit's stock cancel picture, every other
    // button a picture of its own.
    auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    // Icons have no comparison of their own, so both sides are drawn at 16 by 16 and compared as
    // images.
    const QImage cancel = picture(form_->style()->standardIcon(QStyle::SP_DialogCancelButton));
    int closeButtons = 0;
    for (auto* button : form_->findChildren<QPushButton*>()) {
        const bool close = button->text() == "&Konec";
        closeButtons += close;
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        // The comparison works both ways: it fails for a "&Konec" button with another picture and
        // for any other button that shows the cancel picture.
        QVERIFY2((picture(button->icon()) == cancel) == close, qPrintable(button->objectName()));
    }
    // Without the count, a window whose buttons had lost the text "&Konec" could still pass the
    // loop.
    QCOMPARE(closeButtons, 4);
}

void TstWizardForm::dataSourceList() {
    Open();
    // Czech collation (the test runs under cs_CZ): "ch" comes after "h", "č"
    // after "c"; user and system sources are mixed in one order.
    const QStringList names = person_->Rows(0);
    // The two "Alfa" rows come first and are checked apart, so this starts at the third row: "č"
    // before "h", and "ch" between "h" and "z". Plain byte order would put "chata" before "hora"
    // and "čáp" last.
    QCOMPARE(names.mid(2), QStringList({Readable("čáp"), "hora", "chata", "zeta"}));
    QCOMPARE(names.mid(0, 2), QStringList({"Alfa", "Alfa"}));
    // The order between the two rows of the same name is left open, so their scopes are sorted
    // before the comparison.
    QStringList scopes = person_->Rows(2).mid(0, 2);
    scopes.sort();
    QCOMPARE(scopes, QStringList({"System DNS", "User DNS"}));
    QCOMPARE(person_->Rows(2).mid(2), QStringList(4, "User DNS"));
    QVERIFY(person_->Rows(1).contains("Other Driver"));

    // Nothing selected after a refill: only the row-independent buttons work.
    for (const char* name : {"DSNEdit", "DSNDelete", "DSNConnect"})
        QVERIFY2(!person_->Get(name)->isEnabled(), name);
    for (const char* name : {"DSNCreate", "DSNManager", "DSNClose"})
        QVERIFY2(person_->Get(name)->isEnabled(), name);

    // The scope picks one of the two "Alfa" rows; the name alone would fit both.
    QVERIFY(person_->ChooseDsn("Alfa", "System DNS"));
    for (const char* name : {"DSNEdit", "DSNDelete", "DSNConnect"})
        QVERIFY2(person_->Get(name)->isEnabled(), name);

    // A double click on a row goes to the login page with that name.
    QVERIFY(person_->ChooseDsn(Readable("čáp"), "User DNS", true));
    QCOMPARE(person_->Page(), int(TDbTestForm::TSLogin));
    // The name must come back as the bytes of the ini file, since it is used to open the source.
    QCOMPARE(form_->SelectedDsn(), std::string("\xC4\x8D\xC3\xA1p"));
    QCOMPARE(QApplication::focusWidget(), person_->Get("DSUser"));

    // Back refills the list and loses the selection.
    QVERIFY(person_->Click("ConfPrev"));
    QCOMPARE(person_->Page(), int(TDbTestForm::TSConnection));
    QVERIFY(!person_->Get("DSNConnect")->isEnabled());
    Screenshot(form_.get(), "page0-datasources");
}

void TstWizardForm::emptyDataSourceList() {
    // The driver manager reads ODBCSYSINI once per process: empty the file.
    qputenv("ODBCINI", (odbc_->folder() + "/empty.ini").c_str());
    WriteFile(QString::fromStdString(odbc_->systemIni()), "");
    Open();
    // The list was filled while the window opened, so the system file can be put back at once. A
    // check that fails further down then leaves no empty file behind.
    WriteFile(QString::fromStdString(odbc_->systemIni()), kSystemIni);
    QCOMPARE(person_->Rows(0).join(" | "), QString());
    QVERIFY(!person_->Get("DSNConnect")->isEnabled());
    auto* list = person_->Get<QTreeWidget>("Datas");
    // A double click on the bare area has no row under it. It must neither go to the login page
    // nor raise a message.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(person_->Page(), int(TDbTestForm::TSConnection));
    QCOMPARE(MsgDlgTestHook::TakeAnswered().size(), 0);
}

void TstWizardForm::deleteDataSource_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("scope");
    QTest::newRow("user source") << "hora"
                                 << "User DNS";
    // The user source of the same name stays.
    QTest::newRow("system source") << "Alfa"
                                   << "System DNS";
}

void TstWizardForm::deleteDataSource() {
    QFETCH(QString, name);
    QFETCH(QString, scope);
    Open();
    // Name and scope together make a row unique, as in "Alfa/System DNS" against "Alfa/User DNS",
    // so the later comparison shows which of the two was removed.
    const auto rows = [this] {
        QStringList out;
        for (int i = 0; i < person_->Rows(0).size(); ++i)
            out << person_->Rows(0).at(i) + "/" + person_->Rows(2).at(i);
        return out;
    };
    const QStringList before = rows();

    // No removes nothing and keeps the selection.
    QVERIFY(person_->ChooseDsn(name, scope));
    // The answer has to be in the queue before the click that raises the question.
    MsgDlgTestHook::SetNextAnswer(mrNo);
    QVERIFY(person_->Click("DSNDelete"));
    QCOMPARE(rows(), before);
    QVERIFY(person_->Get("DSNConnect")->isEnabled());

    // Yes goes to the question and the Ok after it to the note of success; the queue is used up in
    // this order.
    MsgDlgTestHook::SetNextAnswer(mrYes);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("DSNDelete"));
    QStringList texts;
    // The answered messages are first taken here, after both attempts, which is why the question
    // is expected twice: once from No and once from Yes.
    for (const auto& answered : MsgDlgTestHook::TakeAnswered()) texts << answered.text;
    QCOMPARE(texts, QStringList({"Opravdu chcete zrušit datový zdroj \"" + name + "\"?",
                                 "Opravdu chcete zrušit datový zdroj \"" + name + "\"?",
                                 "Datový zdroj \"" + name + "\" byl úspěšně zrušen."}));
    QStringList expected = before;
    // removeOne takes out a single entry, so the source of the same name in the other scope has to
    // remain in the list.
    expected.removeOne(name + "/" + scope);
    QCOMPARE(rows(), expected);
    QVERIFY(!person_->Get("DSNConnect")->isEnabled());
}

void TstWizardForm::installerDialogsCancelled_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Nový") << "DSNCreate";
    QTest::newRow("Editovat") << "DSNEdit";
    QTest::newRow("Správce ODBC") << "DSNManager";
}

void TstWizardForm::installerDialogsCancelled() {
    QFETCH(QString, button);
    Open();
    const QStringList before = person_->Rows(0);
    // "DSNEdit" is disabled without a selected row, so a source is chosen for all three buttons.
    QVERIFY(person_->ChooseDsn("zeta"));
    bool shown = false;
    // The handler is set before the click, because the dialog opens and has to be dismissed while
    // the click is still being carried out.
    person_->WhileDialogOpen([&](QDialog& dialog) {
        shown = true;
        dialog.reject();
    });
    QVERIFY(person_->Click(button.toLatin1()));
    // The installer's dialog came and went; no message, the list refilled.
    QVERIFY(shown);
    QCOMPARE(MsgDlgTestHook::TakeAnswered().size(), 0);
    QCOMPARE(person_->Rows(0), before);
    // The lost selection is the sign of a refill: a cancelled dialog refreshes the list just as an
    // accepted one would have to.
    QVERIFY(!person_->Get("DSNConnect")->isEnabled());
}

void TstWizardForm::installerFailureKeepsTheList() {
    Open();
    QVERIFY(person_->ChooseDsn("zeta"));
    // The source vanishes behind the list's back: editing it fails.
    WriteFile(QString::fromStdString(odbc_->userIni()), "[hora]\nDriver=Fake Driver\n");
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("DSNEdit"));
    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Error);
    QVERIFY2(answered[0].text.contains("zeta"), qPrintable(answered[0].text));
    // The file no longer has "zeta" but the list still shows it, selected. So a failed edit does
    // not refill, unlike a cancelled dialog, and the person can see which row the message is
    // about.
    QVERIFY(person_->Rows(0).contains("zeta"));
    QVERIFY(person_->Get("DSNConnect")->isEnabled());
}

// [Sales], [SALES] and [Sales] again: every row, the later two marked as the
// driver manager never uses them, and neither edited nor deleted (the same
// name twice is told apart by the row alone); the first is deleted after the
// note on the others.
void TstWizardForm::caseTwinsInTheList() {
    // Each section has its own DATABASE value, which later shows which of them the driver manager
    // really reads for the name.
    const QByteArray twins =
        "[Sales]\nDriver=Fake Driver\nDATABASE=accdb\n\n[SALES]\nDriver=Other Driver\n"
        "DATABASE=accdb2\n\n[Sales]\nDriver=Other Driver\nDATABASE=accdb3\n";
    WriteFile(QString::fromStdString(odbc_->userIni()), twins);
    Open();
    auto* list = person_->Get<QTreeWidget>("Datas");
    // The row of a name, the marked one or not.
    const auto row = [list](const QString& name, bool marked) -> QTreeWidgetItem* {
        // A marked row carries an icon in its first column, so isNull differs from `marked`
        // exactly for the row wanted. The exact match keeps "Sales" and "SALES" apart.
        for (QTreeWidgetItem* item : list->findItems(name, Qt::MatchExactly))
            if (item->icon(0).isNull() != marked) return item;
        return nullptr;
    };
    // Clicks the place of the given item. Name and scope are the same for both "Sales" rows, so
    // choosing by them could hit the wrong one.
    const auto choose = [list](QTreeWidgetItem* item) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        return item->isSelected();
    };
    // Three user sections and the system "Alfa"; the repeated names are not merged into one row.
    QCOMPARE(list->topLevelItemCount(), 4);
    QVERIFY(row("Sales", false) && row("SALES", true) && row("Sales", true));
    const QString reason = "\" mezi uživatelskými zdroji správce ovladačů ODBC nikdy nepoužije";
    QVERIFY2(row("SALES", true)->toolTip(0).startsWith("Datový zdroj \"SALES" + reason),
             qPrintable(row("SALES", true)->toolTip(0)));
    Screenshot(form_.get(), "page0-shadowed");

    // Logging in by the name would reach the first section: "Pokračovat"
    // refuses a shadowed row too, and the page stays.
    for (const QString name : {"SALES", "Sales"}) {
        for (const char* button : {"DSNEdit", "DSNDelete", "DSNConnect"}) {
            // The row is chosen afresh before each button, so a click does not depend on what the
            // previous refusal did to the selection.
            QVERIFY(choose(row(name, true)));
            MsgDlgTestHook::SetNextAnswer(mrOk);
            QVERIFY(person_->Click(button));
            const auto answered = MsgDlgTestHook::TakeAnswered();
            QCOMPARE(answered.size(), 1);
            QCOMPARE(answered[0].kind, MsgKind::Error);
            QVERIFY2(answered[0].text.startsWith("Datový zdroj \"" + name + reason),
                     qPrintable(answered[0].text));
            QCOMPARE(person_->Page(), int(TDbTestForm::TSConnection));
        }
    }
    // After six refusals, two names with three buttons each, the file must be the same to the
    // byte.
    QCOMPARE(Bytes(odbc_->userIni()), std::optional(twins.toStdString()));

    QVERIFY(choose(row("Sales", false)));
    // Three messages follow in this order: Ok to the note about the other sections, Yes to the
    // question, Ok to the report of success.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    MsgDlgTestHook::SetNextAnswer(mrYes);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("DSNDelete"));
    QStringList texts;
    for (const auto& answered : MsgDlgTestHook::TakeAnswered()) texts << answered.text;
    QCOMPARE(texts.size(), 3);
    QVERIFY2(texts[0].contains("je po zdroji \"Sales\" ještě zdroje \"SALES\", \"Sales\""),
             qPrintable(texts[0]));
    QCOMPARE(texts.mid(1), QStringList({"Opravdu chcete zrušit datový zdroj \"Sales\"?",
                                        "Datový zdroj \"Sales\" byl úspěšně zrušen."}));
    // The first section goes together with the blank line after it. The later "[Sales]" stays,
    // although it has the very same name.
    QCOMPARE(Bytes(odbc_->userIni()),
             std::optional<std::string>("[SALES]\nDriver=Other Driver\nDATABASE=accdb2\n\n"
                                        "[Sales]\nDriver=Other Driver\nDATABASE=accdb3\n"));
    // With the first section gone, the name "Sales" now finds "[SALES]", whose DATABASE is accdb2.
    // This is what the note before the deletion is about.
    QCOMPARE(velmar::testing::DriverManagerValue(DsnScope::User, "Sales", "DATABASE"),
             std::optional<std::string>("accdb2"));
    // The marks follow the new order in the file: "SALES" is now the one in use and the remaining
    // "Sales" is still shadowed.
    QVERIFY(row("SALES", false) && row("Sales", true));
}

void TstWizardForm::loginControls() {
    Open();
    QVERIFY(person_->ChooseDsn("Alfa") && person_->Click("DSNConnect"));
    // A user name is needed; the password is not.
    QVERIFY(!person_->Get("ConfNext")->isEnabled());
    person_->Type("DSUser", "u");
    QVERIFY(person_->Get("ConfNext")->isEnabled());
    // Clearing the box must disable the button again, so its state follows the text and is not
    // merely switched on by the first character.
    person_->Type("DSUser", "");
    QVERIFY(!person_->Get("ConfNext")->isEnabled());
    person_->Type("DSUser", "tester");

    // The charset choice is greyed for other servers but kept.
    person_->Choose("CPUTF8");
    for (const char* server : {"DSMsSQL", "DSPgSQL"}) {
        person_->Choose(server);
        // The group box is checked along with its three radios, while the checked radio keeps its
        // state and comes back into use with MySQL.
        for (const char* name : {"CodePage", "CPAuto", "CP1250", "CPUTF8"})
            QVERIFY2(!person_->Get(name)->isEnabled(), name);
        QVERIFY(person_->Get<QRadioButton>("CPUTF8")->isChecked());
        QVERIFY(person_->Get("ConfNext")->isEnabled());
    }
    Screenshot(form_.get(), "page1-login-pgsql");
    person_->Choose("DSMySQL");
    QVERIFY(person_->Get("CPUTF8")->isEnabled());
    QVERIFY(person_->Get<QRadioButton>("CPUTF8")->isChecked());

    // Back and forth keeps what was typed and chosen.
    person_->Type("DSPassword", "pw");
    QVERIFY(person_->Click("ConfPrev"));
    QVERIFY(person_->ChooseDsn("Alfa") && person_->Click("DSNConnect"));
    QCOMPARE(person_->Get<QLineEdit>("DSUser")->text(), QString("tester"));
    QCOMPARE(person_->Get<QLineEdit>("DSPassword")->text(), QString("pw"));
    // The mask has one character for each one typed, so "pw" shows as two, while text() still
    // returns the password.
    QCOMPARE(person_->Get<QLineEdit>("DSPassword")->displayText(), QString("**"));
    QVERIFY(person_->Get<QRadioButton>("CPUTF8")->isChecked());
}

void TstWizardForm::connectFailureBehindWaitDialog() {
    Open();
    // The driver takes its time and refuses; meanwhile the wait dialog shows
    // its message and its clock moves.
    fake_->onOpen = [](const std::string&, const std::string&, const std::string&) {
        // The sleep holds only the thread that opens the connection. At one sample each 40 ms, 800
        // ms leave room for about 20 samples, enough to catch the clock on more than one frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        throw DbError("Access denied for user 'tester' (using password: YES)");
    };
    QStringList seenMessages;
    QSet<int> seenFrames;
    bool busyCursor = false;
    QTimer sampler;
    sampler.setInterval(40);
    // The sampler runs in the window's event loop while LogIn waits. If the connection were opened
    // on the window's thread, the timer could not fire and no message would be seen.
    connect(&sampler, &QTimer::timeout, [&] {
        if (TDlgCekej* wait = TDlgCekej::Instance(); wait && wait->isVisible()) {
            seenMessages << wait->message()->text();
            seenFrames << wait->clock()->currentFrame();
        }
        busyCursor = busyCursor || QGuiApplication::overrideCursor() != nullptr;
    });
    sampler.start();
    MsgDlgTestHook::SetNextAnswer(mrOk);
    // LogIn is false here because the refused connection leaves the login page up.
    QVERIFY(!LogIn("DSMySQL"));
    sampler.stop();

    QVERIFY(!seenMessages.isEmpty());
    QCOMPARE(seenMessages.first(), QStringLiteral("Probíhá připojení k databázi . . ."));
    QVERIFY2(seenFrames.size() > 1, "the clock stood still");
    QVERIFY(busyCursor);

    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered[0].kind, MsgKind::Error);
    // The driver's message, and under it what to change.
    QVERIFY2(answered[0].text.startsWith(
                 "Access denied for user 'tester' (using password: YES)\n\nCo upravit: "),
             qPrintable(answered[0].text));
    QCOMPARE(person_->Page(), int(TDbTestForm::TSLogin));
    // A failed login must not leave a charset decision behind for the next attempt.
    QVERIFY(!form_->UseCp1250() && !form_->UseUtf8());
}

void TstWizardForm::detectionWarningWhileWaitDialogUp() {
    Open();
    fake_->onSelect = [](const std::string&) { return TextRows("Charset", {"latin1", "ascii"}); };
    bool waitShown = false;
    bool busy = false;
    // What the handler sees is kept in local variables and checked after LogIn, since it holds
    // only while the warning is open: the wait dialog and the busy cursor are gone later.
    person_->WhileDialogOpen([&](QDialog& shown) {
        auto& dialog = static_cast<TMsgDialog&>(shown);
        QCOMPARE(dialog.kind(), MsgKind::Warning);
        QCOMPARE(dialog.memo()->text(),
                 QStringLiteral("Databáze nepodporuje kódování cp1250 ani utf8!"));
        waitShown = TDlgCekej::Instance() && TDlgCekej::Instance()->isVisible();
        busy = QGuiApplication::overrideCursor() != nullptr;
        dialog.done(mrOk);
    });
    // The warning does not stop the login; the test page is reached without a charset.
    QVERIFY(LogIn("DSMySQL"));
    QVERIFY(waitShown);
    QVERIFY(busy);
    QVERIFY(!form_->UseCp1250() && !form_->UseUtf8());
    // The query for the server's charsets is the sole statement: without a usable answer no SET
    // NAMES follows.
    QCOMPARE(fake_->Statements(), std::vector<std::string>{"SHOW CHARACTER SET"});
}

void TstWizardForm::charsetChoices_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("charset");
    // Holds every statement the login may send, in order. An empty list means that the server is
    // not asked or told anything about charsets.
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("cp1250");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("MySQL cp1250") << "DSMySQL"
                                  << "CP1250" << QStringList{"SET NAMES cp1250"} << true << false;
    QTest::newRow("MySQL utf8") << "DSMySQL"
                                << "CPUTF8" << QStringList{"SET NAMES utf8"} << false << true;
    // The scripted server offers "utf8mb4" alone, and the detection takes that for utf8: it asks
    // first and then sets the names.
    QTest::newRow("MySQL detected")
        << "DSMySQL"
        << "CPAuto" << QStringList{"SHOW CHARACTER SET", "SET NAMES utf8"} << false << true;
    // The checked utf8 radio has no effect for this server: nothing is sent and cp1250 is used.
    QTest::newRow("MS SQL, greyed utf8 choice") << "DSMsSQL"
                                                << "CPUTF8" << QStringList{} << true << false;
    QTest::newRow("PostgreSQL") << "DSPgSQL"
                                << "CP1250" << QStringList{} << true << false;
}

void TstWizardForm::charsetChoices() {
    QFETCH(QString, server);
    QFETCH(QString, charset);
    QFETCH(QStringList, statements);
    Open();
    // Scripted for every row, though only the detected one asks; the other rows would fail on an
    // extra statement.
    fake_->onSelect = [](const std::string&) { return TextRows("Charset", {"utf8mb4"}); };
    QVERIFY(LogIn(server.toLatin1(), charset.toLatin1()));

    QStringList sent;
    for (const std::string& s : fake_->Statements()) sent << QString::fromStdString(s);
    QCOMPARE(sent, statements);
    // The connection is opened under the chosen source name before any charset statement goes out.
    QCOMPARE(fake_->calls.front(), std::string("OPEN Alfa"));
    QTEST(form_->UseCp1250(), "cp1250");
    QTEST(form_->UseUtf8(), "utf8");
}

void TstWizardForm::manualStatements_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("drop");
    // The dialects differ in creating and dropping: MySQL adds the engine, and MS SQL puts names
    // into brackets with the dbo schema. Inserting and deleting read the same for all three, with
    // the value as a parameter.
    QTest::newRow("MySQL") << "DSMySQL"
                           << "CREATE TABLE t9 (f9 varchar (255) NOT NULL DEFAULT '' PRIMARY "
                              "KEY) ENGINE = INNODB"
                           << "INSERT INTO t9 (f9) VALUES (?)"
                           << "DELETE FROM t9 WHERE (f9=?)"
                           << "DROP TABLE t9";
    QTest::newRow("PostgreSQL") << "DSPgSQL"
                                << "CREATE TABLE t9 (f9 varchar (255) NOT NULL DEFAULT '' "
                                   "PRIMARY KEY)"
                                << "INSERT INTO t9 (f9) VALUES (?)"
                                << "DELETE FROM t9 WHERE (f9=?)"
                                << "DROP TABLE t9";
    QTest::newRow("MS SQL Server") << "DSMsSQL"
                                   << "CREATE TABLE [dbo].[t9] ([f9] [varchar] (255) NOT NULL "
                                      "DEFAULT '' PRIMARY KEY)"
                                   << "INSERT INTO t9 (f9) VALUES (?)"
                                   << "DELETE FROM t9 WHERE (f9=?)"
                                   << "DROP TABLE [dbo].[t9]";
}

void TstWizardForm::manualStatements() {
    QFETCH(QString, server);
    Open();
    QVERIFY(LogIn(server.toLatin1(), "CP1250"));
    // Login may have sent a charset statement, SET NAMES cp1250 for MySQL, which must not count
    // among those of the first button.
    fake_->calls.clear();
    // Returns the statements since the last call and empties the record, so each check sees just
    // what its own click sent. The recorded parameters are not cleared, which is why the checks
    // below look at the last entry.
    const auto sent = [this] {
        QStringList out;
        for (const std::string& s : fake_->Statements()) out << QString::fromStdString(s);
        fake_->calls.clear();
        return out;
    };
    const auto answered = [] {
        QStringList out;
        for (const auto& a : MsgDlgTestHook::TakeAnswered()) out << a.text;
        return out;
    };

    person_->Type("Table1", "t9");
    person_->Type("Field1", "f9");
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("CreateTable"));
    QTEST(sent().join('\n'), "create");
    QCOMPARE(
        answered(),
        QStringList{"Tabulka 't9' byla vytvořena. Obsahuje jedno textové pole s názvem 'f9'."});
    // The second group now addresses the new table.
    QCOMPARE(person_->Get<QLineEdit>("Table2")->text(), QString("t9"));
    QCOMPARE(person_->Get<QLineEdit>("Field2")->text(), QString("f9"));

    // The value goes bound, as typed: nothing in it is escaped, and a "%s"
    // stays text.
    const std::vector<std::string> typed{R"(it's a\b %s)"};
    person_->Type("Value2", R"(it's a\b %s)");
    MsgDlgTestHook::SetNextAnswer(mrOk);
    // Sent without any table or field being typed into the second group: "CreateTable" has filled
    // both in.
    QVERIFY(person_->Click("Insert"));
    QTEST(sent().join('\n'), "insert");
    QCOMPARE(fake_->parameters.back(), typed);
    QCOMPARE(answered(), QStringList{R"(Hodnota 'it's a\b %s' byla vložena do tabulky.)"});
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Delete"));
    QTEST(sent().join('\n'), "remove");
    // Deleting must bind the same raw value as inserting did; any change to it on one side alone
    // would miss the row.
    QCOMPARE(fake_->parameters.back(), typed);
    QCOMPARE(answered(), QStringList{R"(Hodnota 'it's a\b %s' byla vymazána z tabulky.)"});
    // No row held the value: it says so, as a warning.
    fake_->rowsChanged = 0;
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Delete"));
    QTEST(sent().join('\n'), "remove");
    const auto none = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(none.size(), 1);
    QCOMPARE(none[0].kind, MsgKind::Warning);
    QCOMPARE(none[0].text,
             QString(R"(Tabulka neobsahuje hodnotu 'it's a\b %s', nic nebylo vymazáno.)"));

    // No to the question sends nothing; yes drops and empties the second group.
    MsgDlgTestHook::SetNextAnswer(mrNo);
    QVERIFY(person_->Click("DropTable"));
    QCOMPARE(sent(), QStringList());
    QCOMPARE(answered(), QStringList{"Opravdu chcete vymazat tabulku 't9'?"});
    QCOMPARE(person_->Get<QLineEdit>("Table2")->text(), QString("t9"));
    MsgDlgTestHook::SetNextAnswer(mrYes);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("DropTable"));
    QTEST(sent().join('\n'), "drop");
    QCOMPARE(answered(),
             QStringList({"Opravdu chcete vymazat tabulku 't9'?", "Tabulka 't9' byla zrušena."}));
    // The second group is emptied only after the drop. After No, it still held the table's name.
    QCOMPARE(person_->Get<QLineEdit>("Table2")->text(), QString());
    QCOMPARE(person_->Get<QLineEdit>("Field2")->text(), QString());
}

void TstWizardForm::selectMessages_data() {
    QTest::addColumn<bool>("nullValue");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty table") << false << QStringList{} << int(MsgKind::Warning)
                                 << "Tabulka 'test_tab' je prázdná.";
    // A single empty value is shown as a quoted pair, which sets it apart from a table without
    // rows.
    QTest::newRow("one empty value") << false << QStringList{""} << int(MsgKind::Information)
                                     << "Tabulka 'test_tab' obsahuje tyto hodnoty:\n\"\"";
    // Only the item with a space gets quotes; the message joins the values as CommaText does.
    QTest::newRow("values as comma text")
        << false << QStringList{"a b", "c", "Žluť"} << int(MsgKind::Information)
        << "Tabulka 'test_tab' obsahuje tyto hodnoty:\n\"a b\",c,Žluť";
    QTest::newRow("NULL cannot be text") << true << QStringList{} << int(MsgKind::Error)
                                         << "Hodnotu typu (Null) nelze převést na text.";
}

void TstWizardForm::selectMessages() {
    QFETCH(bool, nullValue);
    QFETCH(QStringList, values);
    Open();
    QVERIFY(LogIn("DSPgSQL"));
    fake_->onSelect = [&](const std::string&) {
        ResultSet result;
        // The column comes back in another case than typed.
        result.columns = {"TEST_POLE"};
        if (nullValue) result.rows.push_back({Field::Null()});
        // The rows arrive as Windows-1250 bytes, which is what this PostgreSQL login uses, so
        // "Žluť" in the expected message also proves that they are converted back for display.
        for (const QString& v : values)
            result.rows.push_back({Field::Text(Utf8ToCp1250(v.toStdString()))});
        return result;
    };
    MsgDlgTestHook::SetNextAnswer(mrOk);
    QVERIFY(person_->Click("Select"));
    // Nothing was typed on the test page, so these are the names it starts with.
    QCOMPARE(fake_->Statements().back(), std::string("SELECT test_pole FROM test_tab"));
    const auto answered = MsgDlgTestHook::TakeAnswered();
    QCOMPARE(answered.size(), 1);
    QTEST(int(answered[0].kind), "kind");
    QTEST(answered[0].text, "message");
}

void TstWizardForm::keyboardRoles() {
    Open();
    // Enter presses "&Pokračovat" only with a row selected.
    QTest::keyClick(form_.get(), Qt::Key_Return);
    QCOMPARE(person_->Page(), int(TDbTestForm::TSConnection));
    QVERIFY(person_->ChooseDsn("zeta"));
    // Sent to the list itself, so Enter has to reach the page's main button from there.
    QTest::keyClick(person_->Get("Datas"), Qt::Key_Return);
    QCOMPARE(person_->Page(), int(TDbTestForm::TSLogin));
    QCOMPARE(form_->SelectedDsn(), std::string("zeta"));

    // On the automatic test page, Esc does nothing while "&Konec" is disabled.
    person_->Type("DSUser", "tester");
    person_->Choose("CP1250");
    // Enter in the password box logs in, just as a click on "ConfNext" does.
    QTest::keyClick(person_->Get("DSPassword"), Qt::Key_Return);
    QCOMPARE(person_->Page(), int(TDbTestForm::TSTest));
    // Only DROP TABLE blocks, so the run halts at a known statement. The limit of 30 seconds keeps
    // a failed test from hanging when nobody cancels.
    fake_->onExecute = [this](const std::string& sql) {
        if (sql.rfind("DROP TABLE", 0) == 0) fake_->BlockUntilCancelled(std::chrono::seconds(30));
    };
    MsgDlgTestHook::SetNextAnswer(mrYes);
    QVERIFY(person_->Click("RunBtn"));
    // Esc is tried only once the statement is known to block; earlier, the run might not have
    // started and the key would prove nothing.
    QVERIFY(QTest::qWaitFor([this] { return fake_->blocking.load(); }, 10000));
    QTest::keyClick(person_->Get("Debug"), Qt::Key_Escape);
    QVERIFY(form_->isVisible());
    Screenshot(form_.get(), "page3-running");

    // Stop ends the run at its next check; Esc then presses "&Konec".
    QVERIFY(person_->Click("StopBtn"));
    // Releases the blocked statement from the test, so that the run can get to that check.
    fake_->Cancel();
    QVERIFY(person_->WaitForVerdict());
    // A run that was stopped counts as failed, not as passed.
    QVERIFY(person_->BoxShown("FailedBox"));
    QTest::keyClick(person_->Get("Debug"), Qt::Key_Escape);
    QVERIFY(!form_->isVisible());
}

// "&Uložit zprávu" waits for a run to end, and its access key is no other
// control's on its page.
void TstWizardForm::reportButtonWaitsAndHasItsOwnKey() {
    Open();
    QWidget* page = form_->PageWidget(TDbTestForm::TSAuto);
    auto* report = person_->Get<QPushButton>("ReportBtn");
    QVERIFY(!report->isEnabled());
    // Gives the character after the first "&" in lower case, so "&Uložit zprávu" yields "u". A
    // text without "&", or with one at its very end, yields a null character.
    const auto key = [](const QString& text) {
        const qsizetype at = text.indexOf('&');
        return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toLower();
    };
    // Must hold before the loops: a null key would equal that of every control without an access
    // key.
    QVERIFY(!key(report->text()).isNull());
    for (auto* button : page->findChildren<QAbstractButton*>())
        if (button != report)
            QVERIFY2(key(button->text()) != key(report->text()), qPrintable(button->text()));
    // Group titles can carry access keys too, so they are compared like the buttons.
    for (auto* group : page->findChildren<QGroupBox*>())
        QVERIFY2(key(group->title()) != key(report->text()), qPrintable(group->title()));
}

// Only the side text of page 0 is read-only. The log accepts typing like the other boxes.
void TstWizardForm::tabLeavesMultiLineBoxes_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("editable");
    QTest::newRow("side text of page 0") << 0 << "Memo7" << false;
    QTest::newRow("side text of page 1") << 1 << "Memo3" << true;
    QTest::newRow("side text of page 2") << 2 << "Memo1" << true;
    QTest::newRow("side text of page 3") << 3 << "Memo5" << true;
    QTest::newRow("log") << 3 << "Debug" << true;
}

// Tab and Shift+Tab move the focus on instead of putting a tab character
// into a multi-line box; typing still edits those that are not read-only.
void TstWizardForm::tabLeavesMultiLineBoxes() {
    QFETCH(int, page);
    QFETCH(QString, box);
    QFETCH(bool, editable);
    Open();
    // A widget reports focus only in the active window, so being merely exposed would not be
    // enough for hasFocus below.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Builds the page if it does not exist yet; the box cannot be looked up before that.
    form_->PageWidget(page);
    person_->Get<QStackedWidget>("Pages")->setCurrentIndex(page);
    auto* memo = person_->Get<QPlainTextEdit>(box.toLatin1());
    const QString before = memo->toPlainText();
    // The focus is set again for each key, because the first one has moved it away. The unchanged
    // text shows that the key did not also type something.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        memo->setFocus();
        QVERIFY(memo->hasFocus());
        QTest::keyClick(memo, key);
        QVERIFY2(!memo->hasFocus(), key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        QCOMPARE(memo->toPlainText(), before);
    }
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, "x");
    // The cursor was moved to the end, so an editable box gains exactly one "x" there and a
    // read-only one stays as it was.
    QCOMPARE(memo->toPlainText(), editable ? before + "x" : before);
}

void TstWizardForm::closeDuringRun_data() {
    QTest::addColumn<bool>("statementBlocks");
    // Two ways for the runner to be held up when the window closes: inside a statement that needs
    // Cancel, or waiting for the window's thread, which is busy closing. Either could deadlock a
    // careless join.
    QTest::newRow("a statement blocks") << true;
    QTest::newRow("the runner waits for the window") << false;
}

void TstWizardForm::closeDuringRun() {
    QFETCH(bool, statementBlocks);
    Open();
    QVERIFY(LogIn("DSPgSQL"));
    // Set on the thread that runs the statement and read here, hence atomic. It is captured by
    // reference, so it has to outlive the run, which ends when the window is destroyed below.
    std::atomic<bool> timedOut{false};
    if (statementBlocks) {
        fake_->onExecute = [this, &timedOut](const std::string& sql) {
            if (sql.rfind("DROP TABLE", 0) != 0) return;
            // A false result means that 20 seconds went by without a Cancel. The run would then
            // end all the same, so the flag is needed to tell a slow timeout from a proper
            // release.
            if (!fake_->BlockUntilCancelled(std::chrono::seconds(20))) timedOut = true;
            // The cancelled statement ends with an error, as a real server would report it, so the
            // runner also has to cope with a failure while the window is closing.
            throw DbError("canceling statement due to user request");
        };
    }
    MsgDlgTestHook::SetNextAnswer(mrYes);
    QVERIFY(person_->Click("RunBtn"));
    // With a blocking statement the test waits for the block itself; otherwise the first text in
    // the log shows that the run is under way.
    if (statementBlocks)
        QVERIFY(QTest::qWaitFor([this] { return fake_->blocking.load(); }, 10000));
    else
        QVERIFY(QTest::qWaitFor([this] { return !person_->Log().isEmpty(); }, 10000));
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);

    // The close box: the window goes at once, the runner is released and
    // joined before the connection is destroyed.
    const auto started = std::chrono::steady_clock::now();
    form_->close();
    QVERIFY(!form_->isVisible());
    // The busy cursor belongs to the whole application, so it has to be restored on closing and
    // not left for whatever window comes next.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    // Released before the window it works on. cleanup later finds both pointers empty, and fake_
    // must not be used from here on.
    person_.reset();
    form_.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    qInfo("closed in %lld ms",
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // Looked at after the window is destroyed, when the run has ended and the flag can no longer
    // change.
    QVERIFY2(!timedOut, "the blocked statement was never cancelled");
    // Queued calls of the runner must not reach the destroyed window. The
    // runner is joined, so nothing more can be queued: deliver all there is.
    QCoreApplication::sendPostedEvents();
}

VELMAR_QTEST_MAIN(TstWizardForm)

#include "tst_wizard_form.moc"

// The installer calls the data source page makes, driven through our dialogs
// offscreen, on a private ODBC configuration.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "dialogdriver.h"
#include "dialogs/msgdlgtesthook.h"
#include "dialogs/programresources.h"
#include "odbcconfig/datasources.h"
#include "odbcconfig/dsnstore.h"
#include "support/failing_files.h"
#include "support/private_odbc.h"
#include "support/qt_test_main.h"
#include "wizard/dsn/dsnconfigdialog.h"
#include "wizard/dsn/dsnlogindialog.h"
#include "wizard/dsn/odbcadmindialog.h"
#include "wizard/dsn/odbcinstaller.h"

using namespace velmar;
using namespace velmar::testing;
using namespace dialogdriver;

// Lets a DsnScope travel through QVariant, which the addColumn and QFETCH calls below need. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(velmar::DsnScope)

namespace {

// The user file. Its "alpha" shares a name with the system file's source, and the Custom value
// holds ';' and '#', which a careless ini reader could take for the start of a comment. The tests
// rely on the order of the sections and keys, so a change here has to be followed through the
// expected lists below.
const std::string kUserFile =
    "[alpha]\n"
    "Driver=MariaDB Unicode\n"
    "Description=Uživatelský\n"
    "SERVER=user.example\n"
    "PORT=3306\n"
    "Custom=kept;as#is\n"
    "\n"
    "[beta]\n"
    "Driver=PostgreSQL ANSI\n"
    "Servername=pg.example\n"
    "\n"
    "[gamma]\n"
    "Driver=FreeTDS\n"
    "Server=ms.example\n";

// Same name and driver as the user's "alpha" but another server and fewer keys, so a mix-up of the
// two scopes shows in the values.
const std::string kSystemFile =
    "[alpha]\n"
    "Driver=MariaDB Unicode\n"
    "SERVER=system.example\n";

// The first installer error as a test sees it; code and message carry meaning only when present is
// true.
struct LastError {
    bool present = false;
    InstallerErrorCode code{};
    QString message;
};

// The return value goes into present, which tells "no error recorded" apart from an error whose
// code happens to equal the default one.
LastError TakeError() {
    LastError e;
    std::string message;
    e.present = InstallerError(1, e.code, message);
    e.message = QString::fromStdString(message);
    return e;
}

// The first column in table order. Each row must have an item there, since the pointer is used
// unchecked; RowOf, by contrast, skips a row without one.
QStringList Keys(const QTableWidget* table) {
    QStringList keys;
    for (int row = 0; row < table->rowCount(); ++row) keys.append(table->item(row, 0)->text());
    return keys;
}

QStringList ListNames(const QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names.append(list->topLevelItem(i)->text(0));
    return names;
}

// The match is exact and case-sensitive, so "Sales" does not find "SALES". A failed check returns
// from this helper only: the calling test goes on, and the test framework remembers the failure.
void Select(QTreeWidget* list, const QString& name) {
    const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
}

// The administrator's page of a scope; both pages name their widgets alike.
QWidget* Page(QWidget* admin, DsnScope scope) {
    // Child ends the whole run when a name occurs twice, so a search for "AddButton" or
    // "RemoveButton" has to start from one page and not from the dialog.
    return Child<QWidget>(admin, scope == DsnScope::System ? "SystemPage" : "UserPage");
}

// The combo box reports a change only when the index really differs, so choosing the driver that
// is already current does not switch anything.
void ChooseDriver(TDsnConfigDialog* d, const QString& driver) {
    QComboBox* box = Child<QComboBox>(d, "DriverBox");
    const int index = box->findText(driver);
    QVERIFY2(index >= 0, qPrintable(driver));
    box->setCurrentIndex(index);
}

// Attributes are compared in order, so an expected list must name the keys in the order in which
// they are stored.
bool SameDefinition(const DsnDefinition& a, const DsnDefinition& b) {
    return a.name == b.name && a.driver == b.driver && a.description == b.description &&
           a.attributes == b.attributes;
}

// Our list of each scope names the sources the driver manager and unixODBC's
// own tool name.
void ExpectListsAgree() {
    // The order counts as well as the names: all three must give the sources in the same sequence.
    // That is the order the driver manager reports, which can differ from the sorted rows in the
    // administrator dialog.
    for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
        std::vector<std::string> ours;
        for (const DsnSummary& s : ListDsns(scope)) ours.push_back(s.name);
        QVERIFY(ours == DriverManagerNames(scope));
        QVERIFY(ours == OdbcinstSources(scope));
    }
}

// The driver manager's own view of a scope, converted for comparison with Qt string lists.
QStringList ScopeNames(DsnScope scope) {
    QStringList names;
    for (const std::string& name : DriverManagerNames(scope))
        names.append(QString::fromStdString(name));
    return names;
}

// Every label and button shows its whole text.
void ExpectTextsFit(QWidget* window) {
    // Call this on a window that has been shown and laid out. Hidden widgets are skipped because
    // their geometry need not be up to date, so a tab's page is measured only while it is the
    // current one.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        // A wrapping label may be narrower than its text; what counts is whether it is high enough
        // for the lines that its present width gives.
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->text()));
        else
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    // A button's size hint covers its icon and margins too, so this asks for slightly more than
    // the bare text.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    }
}

// QPixmap::save creates no directories, so VELMAR_SCREENSHOTS has to name an existing one. When
// the variable is unset nothing is drawn.
void Screenshot(QWidget* widget, const char* name) {
    const QString dir = qEnvironmentVariable("VELMAR_SCREENSHOTS");
    if (!dir.isEmpty()) widget->grab().save(dir + QStringLiteral("/%1.png").arg(name));
}

}  // namespace

// Most tests queue their work first, with WhenShown for the dialog and SetNextAnswer for message
// boxes, and then make the installer call, which blocks until the dialog closes. The queued lambda
// runs inside that call, so it can safely use the test's locals by reference. A failed check in a
// lambda leaves only the lambda; WhenShown then closes the open dialogs, so that the blocked call
// returns.
class TestDsnDialogs : public QObject {
    Q_OBJECT

  private slots:
    // One configuration serves the whole run, because unixODBC keeps the paths it found first; a
    // new directory for each test would not be noticed. The contents are renewed in init()
    // instead.
    void initTestCase() { odbc_ = std::make_unique<PrivateOdbc>(); }
    // Clears whatever an earlier test may have left behind when it failed half-way: changed files,
    // an armed write fault, queued answers and the collected text about dialogs that did not show.
    void init() {
        odbc_->Reset(kUserFile, kSystemFile);
        files_.FailCall(0);
        MsgDlgTestHook::Reset();
        dialogdriver::Failure().clear();
    }
    // Runs after a failed test as well. An answer still pending means that an expected message
    // never appeared, and an open modal dialog would get in the way of the next test.
    void cleanup() {
        QVERIFY2(dialogdriver::Failure().isEmpty(), qPrintable(dialogdriver::Failure()));
        QCOMPARE(MsgDlgTestHook::PendingAnswers(), 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void createThroughTheDialog_data() {
        QTest::addColumn<DsnScope>("scope");
        QTest::newRow("user") << DsnScope::User;
        QTest::newRow("system") << DsnScope::System;
    }
    void createThroughTheDialog() {
        QFETCH(DsnScope, scope);
        // The same source name or a wrong path could lead a write into the other scope, so that
        // scope's file is compared byte for byte at the end.
        const std::string otherFile =
            scope == DsnScope::User ? odbc_->systemIni() : odbc_->userIni();
        const std::optional<std::string> otherBefore = Bytes(otherFile);
        // Queued before the installer call below, because that call does not return while the
        // dialog is open.
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            QCOMPARE(d->windowTitle(), QString("Nový datový zdroj ODBC"));
            QVERIFY(Child<QRadioButton>(d, "UserScopeButton")->isChecked());
            ChooseDriver(d, "MariaDB Unicode");
            QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
            // Column 0 holds the key, column 1 the value and column 2 an explanation, which each
            // offered key must have.
            QCOMPARE(Keys(table), (QStringList{"SERVER", "PORT", "DATABASE"}));
            for (int row = 0; row < table->rowCount(); ++row)
                QVERIFY(!table->item(row, 2)->text().isEmpty());
            // The dialog starts in user scope, as checked above, so the system row has to switch
            // it.
            Click(d, scope == DsnScope::System ? "SystemScopeButton" : "UserScopeButton");
            Child<QLineEdit>(d, "NameEdit")->setText("novy");
            // The blanks around the description are there on purpose: the stored text is expected
            // without them.
            Child<QLineEdit>(d, "DescriptionEdit")->setText(" Popis zdroje ");
            TypeIntoCell(table, RowOf(table, "SERVER"), 1, "db.example");
            TypeIntoCell(table, RowOf(table, "DATABASE"), 1, "velmar");
            // Add puts the new row at the end, so rowCount() - 1 addresses it in both of the
            // following steps, first for the key and then for the value.
            Click(d, "AddButton");
            TypeIntoCell(table, table->rowCount() - 1, 0, "INITSTMT");
            TypeIntoCell(table, table->rowCount() - 1, 1, "SET a=1");
            // PORT is removed as a row, so the stored source must not contain that key at all, not
            // even with an empty value.
            table->selectRow(RowOf(table, "PORT"));
            Click(d, "RemoveButton");
            Click(d, "OkButton");
        });
        QVERIFY(InstallerCreateDataSource(nullptr));
        QVERIFY(!TakeError().present);
        const std::optional<DsnDefinition> stored = ReadDsn(scope, "novy");
        QVERIFY(stored);
        // Order as in the table: SERVER and DATABASE from the offered keys, then the added
        // INITSTMT. The driver and the description are separate fields and do not appear among the
        // attributes.
        QVERIFY(SameDefinition(
            *stored,
            {"novy",
             "MariaDB Unicode",
             "Popis zdroje",
             {{"SERVER", "db.example"}, {"DATABASE", "velmar"}, {"INITSTMT", "SET a=1"}}}));
        QCOMPARE(Bytes(otherFile), otherBefore);
        ExpectListsAgree();
    }

    // Switching drivers swaps the offered keys, but keeps what was typed.
    void anotherDriverOffersItsOwnKeys() {
        // Shown with show(), which does not block, so the test can work on the dialog directly
        // without WhenShown.
        TDsnConfigDialog d(nullptr, TDsnConfigDialog::Mode::Create, DsnScope::User);
        d.show();
        ChooseDriver(&d, "MariaDB Unicode");
        QTableWidget* table = Child<QTableWidget>(&d, "AttributeTable");
        // Only DATABASE gets a typed value. SERVER and PORT stay as the template offered them and
        // are therefore expected to disappear with the driver.
        TypeIntoCell(table, RowOf(table, "DATABASE"), 1, "typed");
        ChooseDriver(&d, "PostgreSQL ANSI");
        // DATABASE comes first because it was carried over; the new driver's keys follow it, and
        // DATABASE is not listed a second time.
        QCOMPARE(Keys(table), (QStringList{"DATABASE", "Servername", "Port", "ConnSettings"}));
        // A template can offer a value along with the key. Here the value is prefilled, without
        // anything having been typed.
        QCOMPARE(table->item(RowOf(table, "ConnSettings"), 1)->text(),
                 QString("SET client_encoding TO 'WIN1250'"));
        // The kept row is explained under the new driver as well.
        QVERIFY(table->item(RowOf(table, "DATABASE"), 2)->text().contains("Databáze"));
        ChooseDriver(&d, "FreeTDS");
        // The prefilled ConnSettings is gone after the second switch: a value that came from a
        // template does not count as typed, while DATABASE survives again.
        QCOMPARE(Keys(table),
                 (QStringList{"DATABASE", "Server", "Port", "TDS_Version", "ClientCharset"}));
        QCOMPARE(table->item(RowOf(table, "ClientCharset"), 1)->text(), QString("CP1250"));
        QVERIFY(table->item(RowOf(table, "TDS_Version"), 2)->text().contains("bez konce"));
        Screenshot(&d, "dsn_freetds_template");
    }

    void editThroughTheDialog_data() {
        QTest::addColumn<DsnScope>("scope");
        QTest::newRow("user") << DsnScope::User;
        QTest::newRow("system") << DsnScope::System;
    }
    void editThroughTheDialog() {
        QFETCH(DsnScope, scope);
        const bool system = scope == DsnScope::System;
        const std::string otherFile = system ? odbc_->userIni() : odbc_->systemIni();
        const std::optional<std::string> otherBefore = Bytes(otherFile);
        // Both files have an "alpha", so the optional holds a value in either scope. This copy is
        // the starting point for the expected result at the end.
        const DsnDefinition before = *ReadDsn(scope, "alpha");
        // Passed as the parent window. Without one the installer call would apply the attribute
        // list without any dialog, and WhenShown would wait until its time ran out.
        QWidget listControl;
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            QCOMPARE(d->windowTitle(), QString("Nastavení datového zdroje ODBC"));
            QCOMPARE(Child<QLineEdit>(d, "NameEdit")->text(), QString("alpha"));
            QCOMPARE(Child<QComboBox>(d, "DriverBox")->currentText(), QString("MariaDB Unicode"));
            // An existing source keeps its driver and its scope, so those controls show the values
            // but cannot be changed.
            QVERIFY(!Child<QComboBox>(d, "DriverBox")->isEnabled());
            QCOMPARE(Child<QRadioButton>(d, "SystemScopeButton")->isChecked(), system);
            QVERIFY(!Child<QRadioButton>(d, "UserScopeButton")->isEnabled() &&
                    !Child<QRadioButton>(d, "SystemScopeButton")->isEnabled());
            QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
            // Every key the source has, none offered besides.
            QStringList expected;
            // The list comes from the stored source, so it differs by scope: SERVER, PORT and
            // Custom for the user's alpha, SERVER alone for the system's.
            for (const DsnAttribute& a : before.attributes)
                expected.append(QString::fromStdString(a.key));
            QCOMPARE(Keys(table), expected);
            QVERIFY(!table->item(RowOf(table, "SERVER"), 2)->text().isEmpty());
            // Only the user's alpha has Custom. For the system's, RowOf would give -1 and
            // table->item() a null pointer.
            if (!system) {
                QCOMPARE(table->item(RowOf(table, "Custom"), 1)->text(), QString("kept;as#is"));
                table->selectRow(RowOf(table, "Custom"));
                Click(d, "RemoveButton");
            }
            TypeIntoCell(table, RowOf(table, "SERVER"), 1, "changed.example");
            Click(d, "AddButton");
            TypeIntoCell(table, table->rowCount() - 1, 0, "OPTION");
            TypeIntoCell(table, table->rowCount() - 1, 1, "3");
            Click(d, "OkButton");
        });
        QVERIFY(InstallerConfigDataSource(
            &listControl, system ? InstallerRequest::ConfigSysDsn : InstallerRequest::ConfigDsn,
            "MariaDB Unicode", DsnAttributeList("alpha").c_str()));
        QVERIFY(!TakeError().present);
        // The same edits are applied to the definition read before. In user scope this gives
        // SERVER=changed.example, PORT=3306, OPTION=3; in system scope SERVER=changed.example,
        // OPTION=3, where erasing Custom finds nothing to erase.
        DsnDefinition expected = before;
        expected.attributes.erase(
            std::remove_if(expected.attributes.begin(), expected.attributes.end(),
                           [](const DsnAttribute& a) { return a.key == "Custom"; }),
            expected.attributes.end());
        for (DsnAttribute& a : expected.attributes)
            if (a.key == "SERVER") a.value = "changed.example";
        expected.attributes.push_back({"OPTION", "3"});
        QVERIFY(SameDefinition(*ReadDsn(scope, "alpha"), expected));
        // The source of the same name in the other scope is untouched.
        QCOMPARE(Bytes(otherFile), otherBefore);
        ExpectListsAgree();
    }

    // The strings choose the branches in the test: those starting with "create" open an empty
    // dialog, the others edit alpha. Whichever way a dialog is left, the outcome has to be the
    // same: false, UserCanceled and unchanged files.
    void cancelAnywhereChangesNothing_data() {
        QTest::addColumn<QString>("point");
        QTest::newRow("create: Storno at once") << "create-at-once";
        QTest::newRow("create: Storno after filling in") << "create-filled";
        QTest::newRow("create: Esc") << "create-esc";
        QTest::newRow("create: refused name, then Storno") << "create-bad-name";
        QTest::newRow("create: name with a blank, then Storno") << "create-blank-name";
        QTest::newRow("create: login dialog Storno, then Storno") << "create-login-cancel";
        QTest::newRow("edit: Storno after changes") << "edit-changed";
        QTest::newRow("edit system: close box after rename") << "edit-system-renamed";
    }
    void cancelAnywhereChangesNothing() {
        QFETCH(QString, point);
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        // Only these two names bring up a message. Queueing an answer for the other rows would
        // leave it pending, and cleanup() would fail.
        const bool refused = point == "create-bad-name" || point == "create-blank-name";
        if (refused) MsgDlgTestHook::SetNextAnswer(mrOk);
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            if (point != "create-at-once") {
                // The edit rows are renamed here too, so that a rename which is then cancelled is
                // covered as well.
                Child<QLineEdit>(d, "NameEdit")
                    ->setText(point == "create-bad-name"     ? "bad;name"
                              : point == "create-blank-name" ? "name "
                                                             : "renamed");
                Child<QLineEdit>(d, "DescriptionEdit")->setText("x");
                Click(d, "AddButton");
                QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
                // A key without a value, left in the table when the dialog is cancelled.
                TypeIntoCell(table, table->rowCount() - 1, 0, "K");
            }
            if (refused) {
                // OK must be refused with a single message while the dialog stays open; it is then
                // left by Storno further down.
                Click(d, "OkButton");
                QVERIFY(d->isVisible());
                const QStringList messages = TakeMessages();
                QCOMPARE(messages.size(), 1);
                QVERIFY2(
                    messages[0].contains(point == "create-bad-name" ? "nesmí obsahovat znak \";\""
                                                                    : "končit mezerou"),
                    qPrintable(messages[0]));
            }
            if (point == "create-login-cancel") {
                // Queued before the click on TestButton, because the login dialog opens and blocks
                // inside that click. The outer WhenShown has already stopped its timer, so the two
                // do not disturb each other.
                WhenShown<TDsnLoginDialog>([](TDsnLoginDialog* login) {
                    Child<QLineEdit>(login, "UserEdit")->setText("u");
                    Click(login, "CancelButton");
                });
                Click(d, "TestButton");
            }
            // Three ways out: the Esc key, reject(), which is also what QDialog does when the
            // window is closed by its frame, and the button.
            if (point == "create-esc")
                QTest::keyClick(d, Qt::Key_Escape);
            else if (point == "edit-system-renamed")
                d->reject();
            else
                Click(d, "CancelButton");
        });
        bool ok = true;
        QWidget listControl;  // without a parent window no dialog would show
        if (point.startsWith("create"))
            ok = InstallerCreateDataSource(nullptr);
        else
            ok = InstallerConfigDataSource(&listControl,
                                           point == "edit-changed" ? InstallerRequest::ConfigDsn
                                                                   : InstallerRequest::ConfigSysDsn,
                                           "MariaDB Unicode", DsnAttributeList("alpha").c_str());
        // Fetched before the checks, so that a wrong success can be reported along with whatever
        // error was recorded.
        const LastError error = TakeError();
        QVERIFY2(!ok, qPrintable(error.message + QString::number(int(error.code))));
        QVERIFY(error.present);
        // The code is what tells a caller that the person cancelled and that nothing went wrong.
        QCOMPARE(error.code, InstallerErrorCode::UserCanceled);
        // A snapshot also records whether a file exists, so creating or deleting one would be
        // noticed too.
        QVERIFY(odbc_->Snap() == before);
    }

    // A save that fails keeps the dialog open with what was typed and shows
    // the store's message: a value too long for the driver manager's line,
    // and a write that fails half-way. The file stays as it was.
    void failedSaveKeepsTheDialog_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("failingStep");
        QTest::addColumn<QString>("message");
        // 995 bytes against the limit of 990 that the message names. The failing step 0 means that
        // no write fault is armed, so the refusal comes from the length alone.
        QTest::newRow("995-byte DATABASE")
            << QString(995, 'd') << 0 << "Hodnota klíče \"DATABASE\" je delší než 990 bajtů.";
        // The value itself is acceptable here; only the armed fault prevents the save.
        QTest::newRow("write fails") << "velmar" << 3 << "se nezdařil: ";
    }
    void failedSaveKeepsTheDialog() {
        QFETCH(QString, value);
        QFETCH(int, failingStep);
        QFETCH(QString, message);
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        // One answer for the one message. The later OK or Storno must not ask anything.
        MsgDlgTestHook::SetNextAnswer(mrOk);
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            ChooseDriver(d, "MariaDB Unicode");
            Child<QLineEdit>(d, "NameEdit")->setText("halfway");
            QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
            TypeIntoCell(table, RowOf(table, "DATABASE"), 1, value);
            // The fault is armed only around this click and taken away right after it, so the
            // checks that follow read the files undisturbed.
            files_.FailCall(failingStep);
            Click(d, "OkButton");
            files_.FailCall(0);
            const QStringList messages = TakeMessages();
            QCOMPARE(messages.size(), 1);
            // TakeMessages gives "kind|text", so the start of the line shows that this was a
            // warning and the rest which one.
            QVERIFY2(messages[0].startsWith(QString::number(int(MsgKind::Warning)) + "|") &&
                         messages[0].contains(message),
                     qPrintable(messages[0]));
            QVERIFY(d->isVisible());
            QCOMPARE(Child<QLineEdit>(d, "NameEdit")->text(), QString("halfway"));
            QCOMPARE(table->item(RowOf(table, "DATABASE"), 1)->text(), value);
            QVERIFY(odbc_->Snap() == before);
            // Once the fault is gone, OK saves what was typed.
            if (failingStep)
                Click(d, "OkButton");
            else
                Click(d, "CancelButton");
        });
        // Returns once the lambda has closed the dialog. The write-fault row ended with a
        // successful OK, the long value with Storno, because a further OK would be refused for the
        // same reason.
        const bool saved = InstallerCreateDataSource(nullptr);
        QCOMPARE(saved, failingStep != 0);
        if (saved)
            QCOMPARE(DriverManagerValue(DsnScope::User, "halfway", "DATABASE"),
                     std::optional<std::string>(value.toStdString()));
        else
            QVERIFY(odbc_->Snap() == before);
    }

    // Two failures in a row: a removal without any window, where the reason can only be given
    // through the installer's error, and a save in the dialog, where the person is told directly.
    // The first needs a file that really cannot be written; if that is impossible here, the second
    // still runs and the test is marked as skipped at the end.
    void failedWritesLeaveTheInstallersMessage() {
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        LastError error;

        // Removing a system source without the right to write the system file.
        bool locked = false;
        // The lock lives only as long as this if statement. It has to be released before the file
        // is removed below, since an immutable file cannot be deleted.
        if (Unwritable lock(odbc_->systemIni()); lock.ok()) {
            locked = true;
            QVERIFY(!InstallerConfigDataSource(nullptr, InstallerRequest::RemoveSysDsn,
                                               "MariaDB Unicode",
                                               DsnAttributeList("alpha").c_str()));
            error = TakeError();
            // RequestFailed and not UserCanceled: nobody was asked. The message has to name the
            // file concerned.
            QCOMPARE(error.code, InstallerErrorCode::RequestFailed);
            QVERIFY2(
                error.message.contains("Do souboru " + QString::fromStdString(odbc_->systemIni()) +
                                       " nelze zapisovat"),
                qPrintable(error.message));
            QVERIFY(odbc_->Snap() == before);
        }

        // No system file: the dialog says so before and on OK, and stays.
        QVERIFY(std::filesystem::remove(odbc_->systemIni()));
        // A new baseline: from here on the system part of the snapshot is empty, and it has to
        // stay so.
        const PrivateOdbc::Snapshot withoutSystem = odbc_->Snap();
        MsgDlgTestHook::SetNextAnswer(mrOk);
        WhenShown<TDsnConfigDialog>([](TDsnConfigDialog* d) {
            Click(d, "SystemScopeButton");
            // The note appears as soon as the scope is chosen, before any attempt to save.
            QVERIFY(Child<QLabel>(d, "ScopeNote")->text().contains("neexistuje"));
            Child<QLineEdit>(d, "NameEdit")->setText("nosystem");
            Click(d, "OkButton");
            QVERIFY(d->isVisible());
            const QStringList messages = TakeMessages();
            QCOMPARE(messages.size(), 1);
            QVERIFY(messages[0].contains("systémový datový zdroj nelze uložit"));
            Click(d, "CancelButton");
        });
        QVERIFY(!InstallerCreateDataSource(nullptr));
        QCOMPARE(TakeError().code, InstallerErrorCode::UserCanceled);
        QVERIFY(odbc_->Snap() == withoutSystem);
        // A refused save must not create the missing file either.
        QVERIFY(!std::filesystem::exists(odbc_->systemIni()));
        // Said only now, so that the checks above ran all the same.
        if (!locked) QSKIP("cannot make a file unwritable here: removal without rights untried");
    }

    void sameNameInBothScopesIsHandledInItsOwn() {
        // Taken before the first edit, to show that changing the user's alpha leaves the system's
        // alone.
        const std::optional<std::string> system = Bytes(odbc_->systemIni());
        WhenShown<TDsnConfigDialog>([](TDsnConfigDialog* d) {
            // A check that ConfigDsn opened the source of the user scope and not its namesake.
            QVERIFY(Child<QRadioButton>(d, "UserScopeButton")->isChecked());
            Child<QLineEdit>(d, "DescriptionEdit")->setText("jen uživatelský");
            Click(d, "OkButton");
        });
        QWidget listControl;
        QVERIFY(InstallerConfigDataSource(&listControl, InstallerRequest::ConfigDsn,
                                          "MariaDB Unicode", DsnAttributeList("alpha").c_str()));
        QCOMPARE(ReadDsn(DsnScope::User, "alpha")->description, std::string("jen uživatelský"));
        QCOMPARE(Bytes(odbc_->systemIni()), system);

        // Read again, because the first half has changed the user file; the comparison is now
        // about the removal. With no parent window the source is removed without a question.
        const std::optional<std::string> user = Bytes(odbc_->userIni());
        QVERIFY(InstallerConfigDataSource(nullptr, InstallerRequest::RemoveSysDsn,
                                          "MariaDB Unicode", DsnAttributeList("alpha").c_str()));
        QCOMPARE(Bytes(odbc_->userIni()), user);
        // The name is gone from one scope and still there in the other.
        QVERIFY(!ReadDsn(DsnScope::System, "alpha"));
        QVERIFY(ReadDsn(DsnScope::User, "alpha"));
        ExpectListsAgree();
    }

    // Another writer changes the file while the edit dialog is open: a key
    // added and one changed, a section added. What it wrote stays; a key the
    // person changed too is shown with both values, and the person chooses.
    void editWhileAnotherWriterChangesTheFile_data() {
        QTest::addColumn<QString>("port");    // what the person types, "" for nothing
        QTest::addColumn<int>("answer");      // to the conflict, 0 for none asked
        QTest::addColumn<QString>("stored");  // PORT in the file in the end
        QTest::newRow("other keys") << "" << 0 << "3307";
        QTest::newRow("PORT too, keep the file's") << "3308" << int(mrNo) << "3307";
        QTest::newRow("PORT too, write mine") << "3308" << int(mrYes) << "3308";
    }
    void editWhileAnotherWriterChangesTheFile() {
        QFETCH(QString, port);
        QFETCH(int, answer);
        QFETCH(QString, stored);
        // Replaces the first occurrence in a copy. The searched text must be present: find() would
        // otherwise return npos and replace() would throw.
        const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
            text.replace(text.find(from), from.size(), to);
            return text;
        };
        // What the other writer leaves behind: alpha with PORT=3307 instead of 3306 and a new
        // CHARSET line after it, and a new section [delta] in front of [gamma].
        const std::string theirs =
            replaced(replaced(kUserFile, "PORT=3306\n", "PORT=3307\nCHARSET=utf8mb4\n"),
                     "[gamma]\n", "[delta]\nDriver=FreeTDS\n\n[gamma]\n");
        if (answer) MsgDlgTestHook::SetNextAnswer(answer);
        WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
            QTableWidget* table = Child<QTableWidget>(d, "AttributeTable");
            // SERVER is changed by the person alone, so it must be saved without a question in all
            // three rows.
            TypeIntoCell(table, RowOf(table, "SERVER"), 1, "changed.example");
            if (!port.isEmpty()) TypeIntoCell(table, RowOf(table, "PORT"), 1, port);
            // Written after the dialog has loaded alpha and before OK. The save thus has three
            // versions to deal with: the one loaded, the one now in the file and the one typed.
            WriteFile(odbc_->userIni(), theirs);
            Click(d, "OkButton");
            const QList<MsgDlgTestHook::Answered> asked = MsgDlgTestHook::TakeAnswered();
            // No conflict, so OK must have saved without asking, and the lambda is done.
            if (!answer) {
                QCOMPARE(asked.size(), 0);
                return;
            }
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0].kind, MsgKind::Confirmation);
            // All three values of the conflicting key are named: 3306 as loaded, 3307 as the other
            // writer left it and 3308 as typed.
            QVERIFY2(asked[0].text.contains("PORT: původně \"3306\", v souboru nyní \"3307\", "
                                            "vaše hodnota \"3308\""),
                     qPrintable(asked[0].text));
            // The real message was answered by the hook, so a box is laid out from the recorded
            // parts just for the picture.
            TMsgDialog box;
            box.Arrange(asked[0].title, asked[0].text, asked[0].kind, asked[0].buttons,
                        asked[0].defaultButton);
            Screenshot(&box, "dsn_conflict");
            if (answer == mrNo) {
                // The file's value in the table, nothing written; OK then saves the rest.
                QVERIFY(d->isVisible());
                QCOMPARE(table->item(RowOf(table, "PORT"), 1)->text(), QString("3307"));
                QCOMPARE(Bytes(odbc_->userIni()), std::optional(theirs));
                Click(d, "OkButton");
                // The file's 3307 was taken over, so the second OK finds no conflict left to ask
                // about.
                QCOMPARE(TakeMessages(), QStringList());
            }
        });
        QWidget listControl;
        QVERIFY(InstallerConfigDataSource(&listControl, InstallerRequest::ConfigDsn,
                                          "MariaDB Unicode", DsnAttributeList("alpha").c_str()));
        // Compared byte for byte, so the foreign CHARSET line, the [delta] section and the blank
        // lines must all survive. With stored "3307" the second replacement changes nothing; with
        // "3308" only the PORT line differs from the other writer's text.
        QCOMPARE(Bytes(odbc_->userIni()),
                 std::optional(
                     replaced(replaced(theirs, "SERVER=user.example", "SERVER=changed.example"),
                              "PORT=3307", "PORT=" + stored.toStdString())));
        // The same result as the driver manager sees it, to show that the merged file can still be
        // read.
        QCOMPARE(DriverManagerValue(DsnScope::User, "alpha", "CHARSET"),
                 std::optional<std::string>("utf8mb4"));
        QCOMPARE(DriverManagerValue(DsnScope::User, "alpha", "PORT"),
                 std::optional(stored.toStdString()));
        ExpectListsAgree();
    }

    // [Sales] and a later [SALES] in the administrator: the shadowed row is
    // marked and neither configured nor removed; the first one is, after the
    // note on the other.
    void shadowedSourcesAreMarkedAndLeftAlone() {
        // The names differ only in case, and the driver manager takes the first that matches.
        // DATABASE tells the two apart: accdb belongs to Sales and accdb2 to SALES.
        const std::string twins =
            "[Sales]\nDriver=MariaDB Unicode\nDATABASE=accdb\n\n"
            "[SALES]\nDriver=PostgreSQL ANSI\nDATABASE=accdb2\n";
        // Replaces the user file that init() wrote; the system file stays the usual one.
        odbc_->Reset(twins, kSystemFile);
        const QString reason =
            "Datový zdroj \"SALES\" mezi uživatelskými zdroji správce ovladačů "
            "ODBC nikdy nepoužije";
        const QString note = "je po zdroji \"Sales\" ještě zdroj \"SALES\" se stejným názvem";
        WhenShown<TOdbcAdminDialog>([&](TOdbcAdminDialog* admin) {
            QWidget* page = Page(admin, DsnScope::User);
            QTreeWidget* list = Child<QTreeWidget>(admin, "UserDsnList");
            // The list is sorted, so SALES stands first although Sales comes first in the file.
            // Rows are therefore looked up by name and not by position.
            QCOMPARE(ListNames(list), (QStringList{"SALES", "Sales"}));
            const QTreeWidgetItem* shadowed = list->findItems("SALES", Qt::MatchExactly).first();
            // The icon is what marks a shadowed row; the usable Sales must have none.
            QVERIFY(!shadowed->icon(0).isNull());
            QVERIFY(shadowed->toolTip(1).startsWith(reason));
            QVERIFY(list->findItems("Sales", Qt::MatchExactly).first()->icon(0).isNull());
            Screenshot(admin, "admin_shadowed");

            // The shadowed one: a warning, no dialog, no question.
            Select(list, "SALES");
            bool opened = false;
            // A dialog that opened by mistake would block the click below for good, so this closes
            // it and notes the fact. WhenShown would not do here: it reports a failure when no
            // dialog comes, which is exactly what is expected.
            QTimer::singleShot(300, [&] {
                if (auto* d = qobject_cast<TDsnConfigDialog*>(QApplication::activeModalWidget())) {
                    opened = true;
                    d->reject();
                }
            });
            // Both buttons have to refuse with the same reason, so each click gets an answer of
            // its own.
            for (QPushButton* button : {Child<QPushButton>(page, "ConfigureButton"),
                                        Child<QPushButton>(page, "RemoveButton")}) {
                MsgDlgTestHook::SetNextAnswer(mrOk);
                button->click();
                const QStringList messages = TakeMessages();
                QCOMPARE(messages.size(), 1);
                QVERIFY2(messages[0].contains(reason), qPrintable(messages[0]));
            }
            // Waits longer than the 300 ms of the timer above, so that it has fired before opened
            // is checked and before the variable goes out of scope.
            QTest::qWait(400);
            QVERIFY(!opened);
            QCOMPARE(Bytes(odbc_->userIni()), std::optional(twins));

            // The first one: the dialog tells of the other; removing it too.
            Select(list, "Sales");
            WhenShown<TDsnConfigDialog>([&](TDsnConfigDialog* d) {
                const QString scopeNote = Child<QLabel>(d, "ScopeNote")->text();
                QVERIFY2(scopeNote.contains(note), qPrintable(scopeNote));
                ExpectTextsFit(d);
                Screenshot(d, "dsn_edit_twins");
                Click(d, "CancelButton");
            });
            Click(page, "ConfigureButton");
            // Two boxes follow one another when Sales is removed, and the answers are queued in
            // that order: OK for the note about the other source, then Yes for the question.
            MsgDlgTestHook::SetNextAnswer(mrOk);
            MsgDlgTestHook::SetNextAnswer(mrYes);
            Select(list, "Sales");
            Click(page, "RemoveButton");
            const QStringList messages = TakeMessages();
            QCOMPARE(messages.size(), 2);
            QVERIFY2(messages[0].contains(note), qPrintable(messages[0]));
            // section('|', 1) drops the kind in front and keeps the text, including any further
            // '|' in it.
            QCOMPARE(messages[1].section('|', 1),
                     QString("Opravdu chcete zrušit datový zdroj \"Sales\"?"));
            QCOMPARE(ListNames(list), QStringList{"SALES"});
            Click(admin, "CloseButton");
        });
        QVERIFY(InstallerManageDataSources(nullptr));
        // Exactly the first section is cut out; the bytes of the second stay as they were.
        QCOMPARE(Bytes(odbc_->userIni()),
                 std::optional<std::string>("[SALES]\nDriver=PostgreSQL ANSI\nDATABASE=accdb2\n"));
        // Asked for "Sales", the driver manager now finds [SALES], as it is no longer hidden
        // behind an earlier match.
        QCOMPARE(DriverManagerValue(DsnScope::User, "Sales", "DATABASE"),
                 std::optional<std::string>("accdb2"));
    }

    // As with the platform's drivers: no parent window, no dialog; the
    // attribute list is applied as given.
    void attributesApplyWithoutAWindow() {
        // The literal's own NUL ends the list.
        const char add[] = "DSN=quiet\0Description=tichý\0Server=h\0";
        // DSN names the source and Description fills its own field, so only Server is left as an
        // attribute. When adding pairs to these literals, note that a digit from 0 to 7 right
        // after \0 would be read as part of the escape.
        QVERIFY(InstallerConfigDataSource(nullptr, InstallerRequest::AddSysDsn, "FreeTDS", add));
        QVERIFY(SameDefinition(*ReadDsn(DsnScope::System, "quiet"),
                               {"quiet", "FreeTDS", "tichý", {{"Server", "h"}}}));
        const char change[] = "DSN=quiet\0Port=1433\0Server=g\0";
        // Only what the list names is changed. Server keeps its place with the new value and Port
        // is appended after it, although the list gives Port first; the description stays.
        QVERIFY(
            InstallerConfigDataSource(nullptr, InstallerRequest::ConfigSysDsn, "FreeTDS", change));
        QVERIFY(SameDefinition(*ReadDsn(DsnScope::System, "quiet"),
                               {"quiet", "FreeTDS", "tichý", {{"Server", "g"}, {"Port", "1433"}}}));
        // The name begins with a blank, which is refused before anything is stored.
        QVERIFY(!InstallerConfigDataSource(nullptr, InstallerRequest::AddDsn, "FreeTDS",
                                           "DSN= lead\0"));
        QCOMPARE(TakeError().code, InstallerErrorCode::InvalidDsn);
        // The attribute list is the valid one from above, so the unknown request number is the
        // only possible reason for the refusal.
        QVERIFY(
            !InstallerConfigDataSource(nullptr, static_cast<InstallerRequest>(99), "FreeTDS", add));
        QCOMPARE(TakeError().code, InstallerErrorCode::InvalidRequestType);
    }

    // The whole session runs inside one InstallerManageDataSources call, with the smaller dialogs
    // opening on top of the administrator. Each of them is queued just before the click that opens
    // it, because that click blocks until the dialog is closed.
    void administratorAddsConfiguresAndRemoves() {
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        QString failure;
        WhenShown<TOdbcAdminDialog>([&](TOdbcAdminDialog* admin) {
            QCOMPARE(admin->windowTitle(), QString("Správce zdrojů dat ODBC"));
            QWidget* userPage = Page(admin, DsnScope::User);
            QWidget* systemPage = Page(admin, DsnScope::System);
            QTreeWidget* userList = Child<QTreeWidget>(admin, "UserDsnList");
            QTreeWidget* systemList = Child<QTreeWidget>(admin, "SystemDsnList");
            QCOMPARE(Child<QTabWidget>(admin, "Tabs")->count(), 3);
            QCOMPARE(ListNames(userList), (QStringList{"alpha", "beta", "gamma"}));
            QCOMPARE(ListNames(systemList), QStringList{"alpha"});
            QVERIFY(ListNames(Child<QTreeWidget>(admin, "DriverList")).contains("MariaDB Unicode"));
            // With no row selected there is nothing to configure.
            QVERIFY(!Child<QPushButton>(userPage, "ConfigureButton")->isEnabled());

            // Cancelled add and configure, and a removal answered No, change nothing.
            WhenShown<TDsnConfigDialog>([](TDsnConfigDialog* d) { Click(d, "CancelButton"); });
            Click(userPage, "AddButton");
            // A row has to be current before Configure and Remove have something to act on.
            Select(userList, "beta");
            WhenShown<TDsnConfigDialog>([](TDsnConfigDialog* d) {
                // The description is changed and then dropped with Storno, so the snapshot below
                // would reveal a save that came too early.
                Child<QLineEdit>(d, "DescriptionEdit")->setText("zahozeno");
                Click(d, "CancelButton");
            });
            Click(userPage, "ConfigureButton");
            // The question stays recorded in the hook and is counted at the end, together with the
            // later one.
            MsgDlgTestHook::SetNextAnswer(mrNo);
            Click(userPage, "RemoveButton");
            QVERIFY(odbc_->Snap() == before);

            // Add from the system page: the dialog starts in system scope.
            Child<QTabWidget>(admin, "Tabs")->setCurrentIndex(1);
            WhenShown<TDsnConfigDialog>([](TDsnConfigDialog* d) {
                QVERIFY(Child<QRadioButton>(d, "SystemScopeButton")->isChecked());
                ChooseDriver(d, "PostgreSQL ANSI");
                Child<QLineEdit>(d, "NameEdit")->setText("adm");
                Click(d, "OkButton");
            });
            Click(systemPage, "AddButton");
            // The list has been refreshed and sorted, with adm before alpha, and the new source is
            // the current row.
            QCOMPARE(ListNames(systemList), (QStringList{"adm", "alpha"}));
            QCOMPARE(systemList->currentItem()->text(0), QString("adm"));

            Select(userList, "gamma");
            WhenShown<TDsnConfigDialog>([](TDsnConfigDialog* d) {
                QCOMPARE(Child<QLineEdit>(d, "NameEdit")->text(), QString("gamma"));
                Child<QLineEdit>(d, "DescriptionEdit")->setText("upraveno");
                Click(d, "OkButton");
            });
            Click(userPage, "ConfigureButton");
            // The third column shows the description. The edited row must still be current after
            // the refresh.
            QCOMPARE(userList->currentItem()->text(2), QString("upraveno"));

            Select(userList, "beta");
            MsgDlgTestHook::SetNextAnswer(mrYes);
            Click(userPage, "RemoveButton");
            QCOMPARE(ListNames(userList), (QStringList{"alpha", "gamma"}));
            Click(admin, "CloseButton");
        });
        QVERIFY(InstallerManageDataSources(nullptr));
        QStringList questions;
        // The messages were not taken inside the dialog, so both questions about beta are here:
        // the one answered No and the one answered Yes.
        for (const QString& m : TakeMessages()) questions.append(m.section('|', 1));
        QCOMPARE(questions, (QStringList{"Opravdu chcete zrušit datový zdroj \"beta\"?",
                                         "Opravdu chcete zrušit datový zdroj \"beta\"?"}));
        QCOMPARE(ScopeNames(DsnScope::User), (QStringList{"alpha", "gamma"}));
        // File order, with the new source after alpha, whereas the dialog's sorted list showed adm
        // first.
        QCOMPARE(ScopeNames(DsnScope::System), (QStringList{"alpha", "adm"}));
        // Nothing but the name was entered for adm, so these four attributes are the ones the
        // driver's template offered.
        QCOMPARE(ReadDsn(DsnScope::System, "adm")->attributes.size(), size_t(4));
        QCOMPARE(ReadDsn(DsnScope::User, "gamma")->description, std::string("upraveno"));
        ExpectListsAgree();
    }

    // Nothing listens on the port: the driver's own message is shown and
    // nothing is written.
    void connectionTestShowsTheDriversMessage() {
        const PrivateOdbc::Snapshot before = odbc_->Snap();
        TDsnConfigDialog d(nullptr, TDsnConfigDialog::Mode::Create, DsnScope::User);
        d.show();
        ChooseDriver(&d, "MariaDB Unicode");
        QTableWidget* table = Child<QTableWidget>(&d, "AttributeTable");
        TypeIntoCell(table, RowOf(table, "SERVER"), 1, "127.0.0.1");
        TypeIntoCell(table, RowOf(table, "PORT"), 1, "1");
        // Both the login dialog and the message open within the click on TestButton, so the action
        // and the answer have to be queued before it.
        WhenShown<TDsnLoginDialog>([](TDsnLoginDialog* login) {
            QCOMPARE(Child<QLineEdit>(login, "PasswordEdit")->echoMode(), QLineEdit::Password);
            Child<QLineEdit>(login, "UserEdit")->setText("someone");
            // A semicolon separates the fields of an ODBC connection string, so this password also
            // tries a value that needs quoting there.
            Child<QLineEdit>(login, "PasswordEdit")->setText("Secret;pw");
            Click(login, "ConnectButton");
        });
        MsgDlgTestHook::SetNextAnswer(mrOk);
        Click(&d, "TestButton");
        const QStringList messages = TakeMessages();
        QCOMPARE(messages.size(), 1);
        const QString prefix =
            QString::number(int(MsgKind::Warning)) + "|Připojení k serveru se nezdařilo:\n";
        // More than the fixed introduction is required: some text of the driver's own, at least
        // six characters, has to follow it.
        QVERIFY2(messages[0].startsWith(prefix) && messages[0].size() > prefix.size() + 5,
                 qPrintable(messages[0]));
        // The message is shown on screen, so no part of the password may appear in it.
        QVERIFY(!messages[0].contains("Secret"));
        QVERIFY(d.isVisible());
        QVERIFY(odbc_->Snap() == before);
    }

    // Tab and Shift+Tab leave the parameter table, from a cell and from a
    // cell's open editor (whose text is kept).
    void tabLeavesTheParameterTable() {
        TDsnConfigDialog d(nullptr, TDsnConfigDialog::Mode::Create, DsnScope::User);
        d.show();
        // QApplication::focusWidget() gives null while no window of the program is active, so the
        // focus checks below depend on this.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        ChooseDriver(&d, "MariaDB Unicode");
        QTableWidget* table = Child<QTableWidget>(&d, "AttributeTable");
        const int row = RowOf(table, "DATABASE");
        // Tab has to lead to the control after the table and Shift+Tab to the one before it. The
        // first pair spells out its type so that the list can be deduced from it.
        for (const auto& [key, next] :
             {std::pair<Qt::Key, QWidget*>{Qt::Key_Tab, Child<QPushButton>(&d, "AddButton")},
              {Qt::Key_Backtab, Child<QLineEdit>(&d, "DescriptionEdit")}}) {
            table->setFocus();
            table->setCurrentCell(row, 1);
            QTest::keyClick(table, key);
            QCOMPARE(QApplication::focusWidget(), next);

            table->setFocus();
            // editItem opens the editor and gives it the focus, so the focused widget has to be a
            // line edit; otherwise no editor was opened.
            table->editItem(table->item(row, 1));
            QLineEdit* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
            editor->selectAll();
            QTest::keyClicks(editor, "typed");
            QTest::keyClick(editor, key);
            QCOMPARE(QApplication::focusWidget(), next);
            // Leaving by the key must commit the text first, not discard it as Esc would.
            QCOMPARE(table->item(row, 1)->text(), QString("typed"));
            // Emptied so that the second round, with Shift+Tab, cannot pass on the text left by
            // the first.
            table->item(row, 1)->setText("");
        }
    }

    // Measures the texts of each dialog once its window is exposed, since sizes are settled only
    // then, and saves pictures along the way.
    void screenshotsAndTextsFit() {
        TDsnConfigDialog create(nullptr, TDsnConfigDialog::Mode::Create, DsnScope::User);
        create.show();
        ChooseDriver(&create, "PostgreSQL ANSI");
        Child<QLineEdit>(&create, "NameEdit")->setText("velmar_pg");
        Child<QLineEdit>(&create, "DescriptionEdit")
            ->setText("Databáze Velmar 4 na serveru PostgreSQL");
        QVERIFY(QTest::qWaitForWindowExposed(&create));
        ExpectTextsFit(&create);
        Screenshot(&create, "dsn_create_postgresql");
        ChooseDriver(&create, "MariaDB Unicode");
        Click(&create, "SystemScopeButton");
        Screenshot(&create, "dsn_create_mariadb_system");

        // Opened with a stored source, so that the fields and the table are measured with real
        // contents.
        TDsnConfigDialog edit(nullptr, TDsnConfigDialog::Mode::Edit, DsnScope::User,
                              *ReadDsn(DsnScope::User, "alpha"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        ExpectTextsFit(&edit);
        Screenshot(&edit, "dsn_edit");

        TDsnLoginDialog login(nullptr);
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        ExpectTextsFit(&login);
        Screenshot(&login, "dsn_login");

        TOdbcAdminDialog admin(nullptr);
        admin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&admin));
        // In the order of the tabs, since the tab's index picks the name.
        const char* names[] = {"admin_user", "admin_system", "admin_drivers"};
        for (int tab = 0; tab < 3; ++tab) {
            Child<QTabWidget>(&admin, "Tabs")->setCurrentIndex(tab);
            // Lets the page that has just come to the front be laid out before its texts are
            // measured. The pages behind it are hidden and skipped, hence one round for each tab.
            QApplication::processEvents();
            ExpectTextsFit(&admin);
            Screenshot(&admin, names[tab]);
        }
        // The list type is written out because the four pointers have different types.
        // findChildren also returns hidden buttons, so those on the administrator's other pages
        // need an icon too.
        for (QDialog* dialog : std::initializer_list<QDialog*>{&create, &edit, &login, &admin}) {
            QVERIFY(!dialog->windowIcon().isNull());
            for (auto* button : dialog->findChildren<QPushButton*>())
                QVERIFY2(!button->icon().isNull(), qPrintable(button->text()));
        }
    }

  private:
    // A pointer, so that the configuration is created in initTestCase() and not together with the
    // test object.
    std::unique_ptr<PrivateOdbc> odbc_;
    // Shared by all tests; init() disarms it, so a fault set in one test does not reach the next.
    FailingFiles files_;
};

VELMAR_QTEST_MAIN(TestDsnDialogs)
#include "tst_dsndialogs.moc"

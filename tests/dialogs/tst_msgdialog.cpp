// TMsgDialog, ShowMsgDlg, the three wrappers and the test hook, driven through real modal
// dialogs on the offscreen platform.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs/msgdialog.h"
#include "dialogs/msgdlgtesthook.h"
#include "dialogs/programresources.h"
#include "screenshot.h"
#include "support/qt_test_main.h"

using namespace velmar;

namespace {

// Long enough to wrap into several lines at half the screen width, and full of accented letters,
// which take up more height than plain ones.
const QString kLongText = QStringLiteral(
    "Připojení k databázi se nepodařilo. Ovladač ODBC vrátil chybu, která obvykle znamená, že "
    "server neběží, je nedostupný přes síť, nebo že jméno uživatele či heslo nejsou správné. "
    "Zkontrolujte prosím nastavení zdroje dat ve správci ODBC, ověřte, že databázový server "
    "přijímá spojení, a zkuste to znovu. Příliš žluťoučký kůň úpěl ďábelské ódy.");

// Runs `act` on the next message dialog as soon as it is shown. A dialog still open two seconds
// later is ended with -99, so a wrong key never hangs the test.
void OnNextDialog(std::function<void(TMsgDialog*)> act) {
    // The timer has no owner and deletes itself once it has found a dialog. Until then it keeps
    // polling, also from inside the event loop of a modal dialog, so this function must be called
    // before the call that blocks.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // The cast gives null for no modal widget or one of another type, and polling goes on.
        auto* dialog = qobject_cast<TMsgDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopping comes before act, because act may process events, and a timer still running
        // would then call it a second time on the same dialog.
        poll->stop();
        poll->deleteLater();
        // Started before act so that it also covers an act that returns early and leaves the
        // dialog open. The dialog is the timer's context object, so nothing is called if it has
        // been destroyed by then.
        QTimer::singleShot(2000, dialog, [dialog] { dialog->done(-99); });
        act(dialog);
    });
    poll->start();
}

// Plays a space-separated list of user actions on a dialog: Enter, Esc, Tab, Close (the close
// box) or the object name of a button to click.
void Play(TMsgDialog* dialog, const QString& actions) {
    for (const QString& action : actions.split(u' ', Qt::SkipEmptyParts)) {
        // An earlier action may have ended the dialog; the actions left over are then dropped.
        if (!dialog->isVisible()) return;
        // Looked up again for each action, since Tab moves the focus. Keys go to the focused
        // widget as from a real keyboard, or to the dialog if nothing has the focus.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        if (action == u"Enter") {
            QTest::keyClick(target, Qt::Key_Return);
        } else if (action == u"Esc") {
            QTest::keyClick(target, Qt::Key_Escape);
        } else if (action == u"Tab") {
            QTest::keyClick(target, Qt::Key_Tab);
        } else if (action == u"Close") {
            dialog->close();
        } else {
            auto* button = dialog->findChild<QPushButton*>(action);
            // A failure here leaves only Play, with the dialog still open; the time limit set in
            // OnNextDialog then ends it.
            QVERIFY2(button, qPrintable(action));
            button->click();
        }
        QCoreApplication::processEvents();
    }
}

// The rows of an image that hold ink (any pixel other than the background), as runs of rows.
QList<QPair<int, int>> InkBands(const QImage& image, QColor background) {
    // Each pair holds the first and last row of a run, both included: ink in rows 3, 4, 5 and 9
    // gives {3, 5} and {9, 9}. An accent separated from its letter by an empty row makes a run of
    // its own, so the number of runs is not the number of text lines.
    QList<QPair<int, int>> bands;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        // One pixel of ink settles the row, so the scan stops there.
        for (int x = 0; x < image.width() && !ink; ++x) ink = image.pixelColor(x, y) != background;
        if (!ink) continue;
        // A row directly below the last run extends it; after a gap a new run starts.
        if (!bands.isEmpty() && bands.last().second == y - 1)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

// The dialog's memo as shown: the part of the whole dialog's picture it covers.
QImage ShownMemo(TMsgDialog& dialog) {
    // The memo's geometry is relative to its parent, so this holds while the memo is a direct
    // child of the dialog. It also takes one image pixel for each logical pixel.
    return dialog.grab().toImage().copy(dialog.memo()->geometry());
}

// The text as the painter itself wraps it at `width`, on a page tall enough for all of it.
QImage PaintedUnbounded(const TMsgDialog& dialog, const QString& text, int width, int flags) {
    // The page is as wide as the memo, so lines break at the same places, but far taller, so
    // nothing is cut off at the bottom. Comparing the two pictures thus reveals a memo that is too
    // short.
    QImage page(width, 4000, QImage::Format_ARGB32_Premultiplied);
    // The page gets the dialog's own background, font and text colour, because InkBands treats any
    // other colour as ink and another font would move the rows.
    page.fill(dialog.palette().color(QPalette::Window));
    QPainter painter(&page);
    painter.setFont(dialog.memo()->font());
    painter.setPen(dialog.palette().color(QPalette::WindowText));
    painter.drawText(page.rect(), Qt::AlignLeft | Qt::AlignTop | flags, text);
    return page;
}

// The buttons a dialog shows, as a set.
MsgButtons ShownButtons(const TMsgDialog* dialog) {
    // A button counts as visible only while its dialog is shown, so this gives an empty set for a
    // dialog that has merely been arranged.
    MsgButtons set = 0;
    for (int n = 0; n < kMsgButtonCount; ++n) {
        if (dialog->button(MsgBtn(n))->isVisible()) set |= MsgBit(MsgBtn(n));
    }
    return set;
}

}  // namespace

class TestMsgDialog : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test function and each data row, so answers left in the hook
    // by a failed test do not reach the next one.
    void init() { MsgDlgTestHook::Reset(); }

    void measuresWrappedText();
    void arrangeFitsTheText();
    void longTokenStaysOnScreen();
    void wrappers_data();
    void wrappers();
    void keys_data();
    void keys();
    void buttonResults_data();
    void buttonResults();
    void hookAnswersWithoutShowing();
};

void TestMsgDialog::measuresWrappedText() {
    // A temporary dialog supplies the font that messages really use, so the measurements apply to
    // real boxes.
    const QFont font = TMsgDialog().font();
    // Half the screen is the widest that a message text may become.
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    const QSize oneLine = MeasureMsgText(font, QStringLiteral("Zkouška"), half);

    const QSize paragraph = MeasureMsgText(font, kLongText, half);
    QVERIFY(paragraph.width() <= half);
    // With a screen 800 pixels wide, half is 400, so the measured width must lie from 301 to 400.
    QVERIFY(paragraph.width() > half * 3 / 4);  // wrapped near the limit, not early
    QVERIFY(paragraph.height() >= 3 * oneLine.height());

    const QSize lines = MeasureMsgText(font, QStringLiteral("Výsledek:\nprvní\ndruhý"), half);
    // The height must depend on the number of lines and not on their content, so three short
    // letters measure the same as three words.
    QCOMPARE(lines.height(), MeasureMsgText(font, QStringLiteral("a\nb\nc"), half).height());
    QVERIFY(lines.height() >= 3 * oneLine.height() - 2);

    // A tab must move on to a tab stop; drawn as a single space it would be about as wide as the
    // "a b" measured here.
    const int spaced = MeasureMsgText(font, QStringLiteral("a b"), half).width();
    QVERIFY(MeasureMsgText(font, QStringLiteral("a\tb"), half).width() > 2 * spaced);

    // A word far wider than the limit is broken where the line ends.
    const QString word(half / 4, u'W');
    // The word has half / 4 letters and no space to break at. On a screen 800 pixels wide that is
    // 100 letters W, which exceed the limit of 400 as soon as each is wider than 4 pixels.
    const QSize broken = MeasureMsgText(font, word, half);
    QVERIFY(broken.width() <= half);
    QVERIFY(broken.height() >= 2 * oneLine.height());
}

void TestMsgDialog::arrangeFitsTheText() {
    TMsgDialog dialog;
    // Arrange sets up the geometry without showing the dialog. An empty title stands for the
    // default one, checked next.
    dialog.Arrange(QString(), kLongText, MsgKind::Information, MsgBit(MsgBtn::OK), MsgBtn::OK);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hlášení..."));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // fixed size

    // The memo shows every line that the painter's own word wrap gives at its width, right of
    // the icon and above the buttons.
    const QRect memo = dialog.memo()->geometry();
    const QColor paper = dialog.palette().color(QPalette::Window);
    // The expected rows come from the painter and not from MeasureMsgText, so a mistake in
    // measuring cannot hide itself. Equal runs mean that no line is missing or cut off and that
    // the text starts at the top of the memo.
    const auto painted = InkBands(
        PaintedUnbounded(dialog, kLongText, memo.width(), Qt::TextWordWrap | Qt::TextExpandTabs),
        paper);
    QVERIFY(painted.size() >= 3);
    QCOMPARE(InkBands(ShownMemo(dialog), paper), painted);
    // QRect::right() is the last column inside the rectangle. An icon at 10 with a width of 32
    // ends at column 41, so the memo may start at 57 at the earliest.
    QVERIFY(memo.left() >= dialog.iconLabel()->geometry().right() + 16);
    QVERIFY(memo.bottom() < dialog.button(MsgBtn::OK)->geometry().top());
    QVERIFY(dialog.rect().contains(memo));
    QVERIFY(dialog.rect().contains(dialog.button(MsgBtn::OK)->geometry()));
    // The size is taken independent of the device, so the result is 32 by 32 on a scaled screen
    // too.
    QCOMPARE(dialog.iconLabel()->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));

    // The same dialog is arranged a second time: the new title must replace the default left by
    // the first call.
    dialog.Arrange(QStringLiteral("Vlastní titulek"), QStringLiteral("x"), MsgKind::Custom,
                   MsgBit(MsgBtn::OK), MsgBtn::OK);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Vlastní titulek"));
}

// A text with a word wider than half the screen (a typed value, a path in a driver's message)
// breaks the word where the line ends: the box stays within half the screen plus its margins.
void TestMsgDialog::longTokenStaysOnScreen() {
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    // A run of one letter with no spaces, so word wrap finds no place to break it.
    const QString token(250, QChar(0x17D));  // Ž
    TMsgDialog dialog;
    const QColor paper = dialog.palette().color(QPalette::Window);
    dialog.Arrange(QString(), token, MsgKind::Information, MsgBit(MsgBtn::OK), MsgBtn::OK);
    const QRect memo = dialog.memo()->geometry();
    QVERIFY2(memo.width() <= screenWidth / 2, qPrintable(QString::number(memo.width())));
    QVERIFY(dialog.width() <= screenWidth);
    QVERIFY(dialog.rect().contains(memo));
    // Broken anywhere, the painter fills its lines just as the memo shows them.
    const auto painted =
        InkBands(PaintedUnbounded(dialog, token, memo.width(), Qt::TextWrapAnywhere), paper);
    QVERIFY(painted.size() >= 2);
    // The painter wraps anywhere here and not at words, since the memo must fall back to that for
    // a word that does not fit on a line.
    QCOMPARE(InkBands(ShownMemo(dialog), paper), painted);

    // The box: the insert message with the value typed.
    dialog.Arrange(QString(), "Hodnota '" + token + "' byla vložena do tabulky.",
                   MsgKind::Information, MsgBit(MsgBtn::OK), MsgBtn::OK);
    // With ordinary words around the token the exact break points are left open; only the limits
    // on size are checked.
    QVERIFY(dialog.memo()->width() <= screenWidth / 2);
    QVERIFY(dialog.width() <= screenWidth);
    QVERIFY(dialog.rect().contains(dialog.memo()->geometry()));
    Screenshot(&dialog, "long-token");
}

void TestMsgDialog::wrappers_data() {
    QTest::addColumn<QString>("wrapper");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("ended");  // the result the dialog ended with
    // Only ConfirmDlg gives an answer; for the other two wrappers this is the initial false in
    // wrappers().
    QTest::addColumn<bool>("returned");

    // Esc presses no button of a warning or an information: the dialog stays open.
    for (const char* w : {"WarningDlg", "InfoDlg"}) {
        QTest::addRow("%s Enter", w) << w << "Enter" << int(mrOk) << false;
        QTest::addRow("%s Esc stays, then Enter", w) << w << "Esc Enter" << int(mrOk) << false;
        // The close box ends with mrCancel although the dialog has no Cancel button.
        QTest::addRow("%s close box", w) << w << "Close" << int(mrCancel) << false;
    }
    QTest::newRow("ConfirmDlg Enter") << "ConfirmDlg"
                                      << "Enter" << int(mrYes) << true;
    QTest::newRow("ConfirmDlg Esc") << "ConfirmDlg"
                                    << "Esc" << int(mrNo) << false;
    // Esc and the close box end a confirmation with different results, mrNo and mrCancel, but
    // ConfirmDlg returns false for both: only mrYes counts as consent.
    QTest::newRow("ConfirmDlg close box") << "ConfirmDlg"
                                          << "Close" << int(mrCancel) << false;
}

void TestMsgDialog::wrappers() {
    QFETCH(QString, wrapper);
    QFETCH(QString, actions);
    QFETCH(int, ended);
    QFETCH(bool, returned);

    const bool confirm = wrapper == u"ConfirmDlg";
    const MsgKind kind = wrapper == u"WarningDlg" ? MsgKind::Warning
                         : confirm                ? MsgKind::Confirmation
                                                  : MsgKind::Information;
    const MsgButtons buttons =
        confirm ? MsgBit(MsgBtn::Yes) | MsgBit(MsgBtn::No) : MsgBit(MsgBtn::OK);
    const MsgBtn defaultButton = confirm ? MsgBtn::Yes : MsgBtn::OK;
    // InfoDlg gets the long text so that wrapping is also exercised in a dialog that is really
    // shown.
    const QString text =
        wrapper == u"InfoDlg" ? kLongText : QStringLiteral("Nelze se připojit k databázi.");

    // Stays -1 if no dialog ever ends, a value that none of the rows expects.
    int result = -1;
    // Set up before the wrapper is called, because the wrapper blocks until its dialog ends. The
    // captured locals stay alive during that time.
    OnNextDialog([&](TMsgDialog* dialog) {
        // The wrappers return a bool or nothing, so the dialog's own result can only be read from
        // its finished signal. The connection must be made before Play ends the dialog.
        QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r; });
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Hlášení..."));
        QCOMPARE(dialog->kind(), kind);
        QCOMPARE(dialog->memo()->text(), text);
        QCOMPARE(ShownButtons(dialog), buttons);
        QVERIFY(dialog->button(defaultButton)->isDefault());
        // Being the default button and having the focus are separate states. Enter goes to the
        // focused button, so both are checked.
        QCOMPARE(dialog->focusWidget(), dialog->button(defaultButton));
        if (confirm) {
            QVERIFY(dialog->button(MsgBtn::Yes)->x() < dialog->button(MsgBtn::No)->x());
        }
        // Each wrapper has one plain Enter row, so each gives one picture. It must be taken before
        // Play closes the dialog.
        if (actions == u"Enter") {
            Screenshot(dialog, confirm                    ? "confirm"
                               : wrapper == u"WarningDlg" ? "warning"
                                                          : "info-long");
        }
        Play(dialog, actions);
    });

    bool answer = false;
    if (wrapper == u"WarningDlg") {
        WarningDlg(text);
    } else if (wrapper == u"InfoDlg") {
        InfoDlg(text);
    } else {
        answer = ConfirmDlg(text);
    }
    QCOMPARE(result, ended);
    QCOMPARE(answer, returned);
}

void TestMsgDialog::keys_data() {
    // Button sets and buttons travel as int and are cast back in keys().
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("expected");

    const int yesNo = MsgBit(MsgBtn::Yes) | MsgBit(MsgBtn::No);
    // Tab moves the focus from Yes to No, so Enter must answer No although Yes was the default.
    QTest::newRow("Enter presses the focused button")
        << yesNo << int(MsgBtn::Yes) << "Tab Enter" << int(mrNo);
    // OK is not among the buttons shown. The dialog must still work, and Esc still finds No.
    QTest::newRow("default button outside the set: nothing is default")
        << yesNo << int(MsgBtn::OK) << "Esc" << int(mrNo);
    // The click on Help must leave the dialog open, or the Enter after it would be dropped and the
    // result would not be mrOk.
    QTest::newRow("Help does nothing") << int(MsgBit(MsgBtn::OK) | MsgBit(MsgBtn::Help))
                                       << int(MsgBtn::OK) << "HelpBtn Enter" << int(mrOk);
    // With several Esc buttons, Esc presses the leftmost.
    QTest::newRow("Esc presses the leftmost Esc button")
        << int(MsgBit(MsgBtn::Next) | MsgBit(MsgBtn::Prev) | MsgBit(MsgBtn::Accept))
        << int(MsgBtn::Next) << "Esc" << int(mrNoToAll);
    QTest::newRow("Cancel answers Esc") << int(MsgBit(MsgBtn::OK) | MsgBit(MsgBtn::Cancel))
                                        << int(MsgBtn::OK) << "Esc" << int(mrCancel);
    QTest::newRow("Close button: no Esc role")
        << int(MsgBit(MsgBtn::Close)) << int(MsgBtn::Close) << "Esc Enter" << int(mrCancel);
}

void TestMsgDialog::keys() {
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QString, actions);
    QFETCH(int, expected);

    // ShowMsgDlg runs the dialog until it ends and returns its result, so no signal is needed
    // here.
    OnNextDialog([&](TMsgDialog* dialog) { Play(dialog, actions); });
    TMsgDialog dialog;
    QCOMPARE(ShowMsgDlg(dialog, QString(), QStringLiteral("Otázka?"), MsgKind::Custom,
                        MsgButtons(buttons), MsgBtn(defaultButton)),
             expected);
}

void TestMsgDialog::buttonResults_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("expected");

    // Results are not unique: Next shares 10 with YesToAll, Prev 9 with NoToAll, Browse 8 with
    // All, Close 2 with Cancel and Accept 1 with OK. A caller that shows both buttons of such a
    // pair cannot tell them apart by the result. Help has no row because it does not end the
    // dialog.
    const std::pair<MsgBtn, std::pair<const char*, int>> rows[] = {
        {MsgBtn::Yes, {"&Ano", 6}},
        {MsgBtn::No, {"&Ne", 7}},
        {MsgBtn::OK, {"OK", 1}},
        {MsgBtn::Cancel, {"&Storno", 2}},
        {MsgBtn::Abort, {"Z&rušit", 3}},
        {MsgBtn::Retry, {"Z&kusit znovu", 4}},
        {MsgBtn::Ignore, {"&Ignorovat", 5}},
        {MsgBtn::All, {"&Všechny", 8}},
        {MsgBtn::NoToAll, {"Ne pro všechn&y", 9}},
        {MsgBtn::YesToAll, {"Ano pro vš&echny", 10}},
        {MsgBtn::Next, {"Pokračovat", 10}},
        {MsgBtn::Prev, {"Zpět", 9}},
        {MsgBtn::Browse, {"Jiné umístění", 8}},
        {MsgBtn::Close, {"&Zavřít", 2}},
        {MsgBtn::Accept, {"Beru na vědomí", 1}},
    };
    for (const auto& [button, spec] : rows) {
        // The caption serves as the row's name and is passed as an argument, so nothing in it is
        // taken as a format.
        QTest::addRow("%s", spec.first)
            << int(button) << QString::fromUtf8(spec.first) << spec.second;
    }
}

void TestMsgDialog::buttonResults() {
    QFETCH(int, button);
    QFETCH(QString, caption);
    QFETCH(int, expected);

    OnNextDialog([&](TMsgDialog* dialog) {
        QPushButton* b = dialog->button(MsgBtn(button));
        // A failed check leaves only this lambda, before the click. The dialog then stays open
        // until the time limit ends it with -99, so the comparison of the result fails too.
        QCOMPARE(b->text(), caption);
        QVERIFY(b->isEnabled());
        // The bold caption, and its picture if it has one, fit inside the button's frame.
        const int textWidth =
            QFontMetrics(b->font()).horizontalAdvance(QString(caption).remove(u'&'));
        // The & of a caption marks the shortcut key and is not drawn, so it was removed before
        // measuring. A picture adds its width and 4 pixels for the gap.
        const int pictureWidth = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        // The frame takes 8 pixels: a caption of 60 with a picture of 16 needs 80, so the button
        // must be at least 88 wide.
        QVERIFY(textWidth + pictureWidth <= b->width() - 8);
        // The click ends the dialog, so it comes after all the checks.
        b->click();
    });
    TMsgDialog dialog;
    QCOMPARE(ShowMsgDlg(dialog, QString(), QStringLiteral("Zpráva"), MsgKind::Information,
                        MsgBit(MsgBtn(button)), MsgBtn(button)),
             expected);
}

void TestMsgDialog::hookAnswersWithoutShowing() {
    bool shown = false;
    // The timer set up here goes on polling through the whole test. It must find nothing while
    // answers are queued, and then catches the one dialog shown at the end.
    OnNextDialog([&](TMsgDialog* dialog) {
        shown = true;
        dialog->done(-99);
    });

    // Answers are used in the order they were queued, one for each dialog, so this order must
    // match the calls below.
    MsgDlgTestHook::SetNextAnswer(mrOk);
    MsgDlgTestHook::SetNextAnswer(mrYes);
    MsgDlgTestHook::SetNextAnswer(mrNo);
    MsgDlgTestHook::SetNextAnswer(mrOk);
    MsgDlgTestHook::SetNextAnswer(mrCancel);
    QCOMPARE(MsgDlgTestHook::PendingAnswers(), 5);

    WarningDlg(QStringLiteral("Pozor"));
    // The two confirmations get mrYes and then mrNo, which shows that a queued answer passes
    // through the same conversion to bool as a real one.
    QVERIFY(ConfirmDlg(QStringLiteral("Spustit test?")));
    QVERIFY(!ConfirmDlg(QStringLiteral("Opravdu?")));
    InfoDlg(QStringLiteral("Hotovo"));
    TMsgDialog custom;
    QCOMPARE(
        ShowMsgDlg(custom, QStringLiteral("Titulek"), QStringLiteral("Vlastní"), MsgKind::Error,
                   MsgBit(MsgBtn::Retry) | MsgBit(MsgBtn::Cancel), MsgBtn::Retry),
        int(mrCancel));
    // Five answers for five calls: a dialog that took none, or more than one, would leave a
    // different number or be shown.
    QCOMPARE(MsgDlgTestHook::PendingAnswers(), 0);
    QVERIFY(!shown);

    // Taking the records also empties the list, which the second call further down relies on.
    const auto answered = MsgDlgTestHook::TakeAnswered();
    // The loop below indexes expected by the same position, so the sizes must agree before it
    // runs.
    QCOMPARE(answered.size(), 5);
    const QString title = QStringLiteral("Hlášení...");
    const MsgButtons yesNo = MsgBit(MsgBtn::Yes) | MsgBit(MsgBtn::No);
    // One entry for each call above, in the same order. The wrappers' entries carry the default
    // title, since the hook records what the dialog would have shown.
    const struct {
        MsgKind kind;
        QString title, text;
        MsgButtons buttons;
        MsgBtn defaultButton;
        int result;
    } expected[] = {
        {MsgKind::Warning, title, "Pozor", MsgBit(MsgBtn::OK), MsgBtn::OK, mrOk},
        {MsgKind::Confirmation, title, "Spustit test?", yesNo, MsgBtn::Yes, mrYes},
        {MsgKind::Confirmation, title, "Opravdu?", yesNo, MsgBtn::Yes, mrNo},
        {MsgKind::Information, title, "Hotovo", MsgBit(MsgBtn::OK), MsgBtn::OK, mrOk},
        {MsgKind::Error, "Titulek", "Vlastní", MsgBit(MsgBtn::Retry) | MsgBit(MsgBtn::Cancel),
         MsgBtn::Retry, mrCancel},
    };
    for (int i = 0; i < answered.size(); ++i) {
        QCOMPARE(answered[i].kind, expected[i].kind);
        QCOMPARE(answered[i].title, expected[i].title);
        QCOMPARE(answered[i].text, expected[i].text);
        QCOMPARE(answered[i].buttons, expected[i].buttons);
        QCOMPARE(answered[i].defaultButton, expected[i].defaultButton);
        QCOMPARE(answered[i].result, expected[i].result);
    }
    QVERIFY(MsgDlgTestHook::TakeAnswered().isEmpty());

    // With the queue empty the next dialog is shown again.
    WarningDlg(QStringLiteral("Znovu"));
    // The flag was false after the five answered calls and is set by the timer from the start of
    // the test. The dialog ended with -99, which WarningDlg does not pass on.
    QVERIFY(shown);
}

VELMAR_QTEST_MAIN(TestMsgDialog)

#include "tst_msgdialog.moc"

// TDlgCekej with ShowWait / HideWait: the single instance, its texts, progress bar and clock.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include "dialogs/clockanimation.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "screenshot.h"
#include "support/qt_test_main.h"

using namespace velmar;

namespace {}  // namespace

// Each test drives the dialog through ShowWait and HideWait and looks at the result through
// TDlgCekej::Instance(). That instance is shared by the whole process, so the tests depend on
// cleanup to start without a dialog.
class TestWaitDialog : public QObject {
    Q_OBJECT
  private slots:
    // QTest runs this after each test function and each data row, also when a check failed and
    // returned early. It may run with no dialog left, which the first test shows to be harmless.
    void cleanup() { HideWait(); }

    void hideWithoutDialogDoesNothing();
    void showTwiceReusesTheDialog();
    void progressBarOnlyAboveZero_data();
    void progressBarOnlyAboveZero();
    void closedAnotherWayForgetsTheInstance();
    void textsFit();
};

void TestWaitDialog::hideWithoutDialogDoesNothing() {
    HideWait();
    HideWait();
    QVERIFY(!TDlgCekej::Instance());

    ShowWait(QStringLiteral("Připojuji se k databázi"));
    QPointer<TDlgCekej> shown = TDlgCekej::Instance();
    QVERIFY(shown);
    HideWait();
    // No event loop runs between HideWait and this check, so the QPointer is null only if the
    // dialog was deleted synchronously.
    QVERIFY(!shown);  // destroyed, not just hidden
    QVERIFY(!TDlgCekej::Instance());
    HideWait();
}

void TestWaitDialog::showTwiceReusesTheDialog() {
    ShowWait(QStringLiteral("Připojuji se k databázi"));
    TDlgCekej* first = TDlgCekej::Instance();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->size(), QSize(431, 100));
    QVERIFY(first->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!first->windowIcon().isNull());
    QCOMPARE(first->title()->text(), QStringLiteral("Chvíli strpení . . ."));
    QCOMPARE(first->message()->text(), QStringLiteral("Připojuji se k databázi . . ."));
    QVERIFY(first->clock()->isPlaying());
    Screenshot(first, "wait");

    // Let the clock run, then show again: new texts, same window, clock from its first frame.
    QTRY_VERIFY(first->clock()->currentFrame() != 0);
    ShowWait(QString(), 0);
    QCOMPARE(TDlgCekej::Instance(), first);
    QCOMPARE(first->message()->text(), QStringLiteral(" . . ."));
    // The clock moves on with the event loop, so this has to be checked before anything lets
    // events run.
    QCOMPARE(first->clock()->currentFrame(), 0);
    QVERIFY(first->clock()->isPlaying());
    QVERIFY(first->isVisible());
}

void TestWaitDialog::progressBarOnlyAboveZero_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("visible");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("18") << 18 << true;
}

void TestWaitDialog::progressBarOnlyAboveZero() {
    QFETCH(int, maximum);
    QFETCH(bool, visible);

    // A bar left over from an earlier call must be reset, so start from a different one.
    ShowWait(QStringLiteral("Předchozí"), 7);
    // 5 lies within both 7 and 18, so in the row "18" a changed maximum alone would leave it
    // standing; value() is 0 there only if ShowWait resets it.
    TDlgCekej::Instance()->progress()->setValue(5);

    ShowWait(QStringLiteral("Načítám"), maximum);
    QProgressBar* bar = TDlgCekej::Instance()->progress();
    // isVisible() also needs a visible parent, so the true rows show that the dialog itself is on
    // screen.
    QCOMPARE(bar->isVisible(), visible);
    if (visible) {
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(bar->value(), 0);
        Screenshot(TDlgCekej::Instance(), "wait-progress");
    }
    QCOMPARE(TDlgCekej::Instance()->message()->text(), QStringLiteral("Načítám . . ."));
    QVERIFY(TDlgCekej::Instance()->clock()->isPlaying());
}

// Closing differs from HideWait: the instance is forgotten at once, but the object lives on until
// the event loop deletes it. A second dialog can therefore exist beside the dying one.
void TestWaitDialog::closedAnotherWayForgetsTheInstance() {
    ShowWait(QStringLiteral("Čekám"));
    QPointer<TDlgCekej> closed = TDlgCekej::Instance();
    closed->close();
    QVERIFY(!TDlgCekej::Instance());

    ShowWait(QStringLiteral("Znovu"));
    QVERIFY(TDlgCekej::Instance());
    // Checked before the event loop runs, while the old dialog is still allocated, so the new one
    // cannot have been given the same address.
    QVERIFY(TDlgCekej::Instance() != closed.data());
    QTRY_VERIFY(!closed);  // deleted once the event loop runs
    // Comes after the old dialog's deletion on purpose: its destruction must not clear the
    // instance that now belongs to the new dialog.
    QVERIFY(TDlgCekej::Instance()->isVisible());
}

void TestWaitDialog::textsFit() {
    // The labels have fixed places; the fallback font must not cut their text off.
    ShowWait(QStringLiteral("Připojuji se k databázi přes zdroj dat ODBC „Velmar Účetnictví“"));
    const TDlgCekej* dialog = TDlgCekej::Instance();
    const QLabel* title = dialog->title();
    QVERIFY(QFontMetrics(title->font()).horizontalAdvance(title->text()) <= title->width());
    // The title may be no taller than the distance from its top to the message's top, or the two
    // texts would overlap.
    QVERIFY(QFontMetrics(title->font()).height() <= dialog->message()->y() - title->y());
    const QLabel* message = dialog->message();
    // heightForWidth gives the height the text needs at the label's fixed width, so this long
    // message fails if its lines outgrow the label.
    QVERIFY(message->heightForWidth(message->width()) <= message->height());
    Screenshot(const_cast<TDlgCekej*>(dialog), "wait-two-lines");
}

VELMAR_QTEST_MAIN(TestWaitDialog)

#include "tst_waitdialog.moc"

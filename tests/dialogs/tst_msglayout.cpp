// The message dialog's layout arithmetic, without fonts or widgets.
#include <QTest>

#include "dialogs/msglayout.h"

using namespace velmar;

// QTest keeps table cells as metatypes, so addColumn<MsgLayout> and QFETCH look the type up by
// this declaration. It specialises a Qt template and so has to stay at global scope, with the
// qualified name, ahead of its first use.
Q_DECLARE_METATYPE(velmar::MsgLayout)

namespace {

using Placed = std::initializer_list<std::pair<MsgBtn, QPoint>>;

// Buttons missing from the list keep the default point (0,0), so a row names only the buttons it
// expects to see placed.
MsgLayout Expected(QSize client, QPoint icon, QPoint text, Placed buttons) {
    MsgLayout l;
    l.client = client;
    l.icon = icon;
    l.text = text;
    for (const auto& [b, pos] : buttons) l.buttons[static_cast<int>(b)] = pos;
    return l;
}

// Text for the failure message. Buttons are printed by their enum number, not in row order.
QByteArray Describe(const MsgLayout& l) {
    QByteArray s = QStringLiteral("client %1x%2 icon (%3,%4) text (%5,%6)")
                       .arg(l.client.width())
                       .arg(l.client.height())
                       .arg(l.icon.x())
                       .arg(l.icon.y())
                       .arg(l.text.x())
                       .arg(l.text.y())
                       .toLatin1();
    for (int n = 0; n < kMsgButtonCount; ++n) {
        // A null point (0,0) counts as "not placed" and is left out, which keeps the message down
        // to the buttons that matter.
        if (!l.buttons[n].isNull())
            s += " b" + QByteArray::number(n) +
                 QStringLiteral(" (%1,%2)").arg(l.buttons[n].x()).arg(l.buttons[n].y()).toLatin1();
    }
    return s;
}

}  // namespace

// QTest calls layout_data once to fill the table, then layout once per row. A new case is
// therefore just a new row, and its columns must keep the order and types that layout fetches.
class TestMsgLayout : public QObject {
    Q_OBJECT
  private slots:
    void layout_data();
    void layout();
};

void TestMsgLayout::layout_data() {
    QTest::addColumn<QSize>("text");
    QTest::addColumn<QSize>("icon");
    // The mask travels as a plain int, and QTest checks each streamed value against the column's
    // type. That is why combined masks are cast with int(...) below and turned back into
    // MsgButtons only in layout.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<MsgLayout>("expected");

    const QSize icon32(32, 32);
    const int ok = MsgBit(MsgBtn::OK);

    // The expected values fit buttons 130 wide with gaps and side margins of 16, and 41 pixels
    // taken off the height for the row. The button starts at (200 - 130) / 2 = 35 and 100 - 41 =
    // 59; the text starts at 48 + (200 - 48 - 100) / 2 = 74.
    QTest::newRow("one short line, OK: the minimum size")
        << QSize(100, 16) << icon32 << ok
        << Expected({200, 100}, {16, 13}, {74, 21}, {{MsgBtn::OK, {35, 59}}});
    // Odd remainders truncate: (200 - 48 - 101) / 2 = 25, (100 - 41 - 17) / 2 = 21.
    QTest::newRow("odd text size")
        << QSize(101, 17) << icon32 << ok
        << Expected({200, 100}, {16, 13}, {73, 21}, {{MsgBtn::OK, {35, 59}}});
    // Two buttons need 16 + 2 * 146 = 308, more than the minimum of 200. The text is centred again
    // in the wider client: 48 + (308 - 48 - 100) / 2 = 128.
    QTest::newRow("yes/no: row wider than the minimum")
        << QSize(100, 16) << icon32 << int(MsgBit(MsgBtn::Yes) | MsgBit(MsgBtn::No))
        << Expected({308, 100}, {16, 13}, {128, 21},
                    {{MsgBtn::Yes, {16, 59}}, {MsgBtn::No, {162, 59}}});
    // Row order is fixed and differs from the numbering: Prev, ..., Cancel, ..., Help, Next.
    QTest::newRow("four buttons in row order") << QSize(100, 16) << icon32
                                               << int(MsgBit(MsgBtn::Next) | MsgBit(MsgBtn::Help) |
                                                      MsgBit(MsgBtn::Cancel) | MsgBit(MsgBtn::Prev))
                                               << Expected({600, 100}, {16, 13}, {274, 21},
                                                           {{MsgBtn::Prev, {16, 59}},
                                                            {MsgBtn::Cancel, {162, 59}},
                                                            {MsgBtn::Help, {308, 59}},
                                                            {MsgBtn::Next, {454, 59}}});
    // 0xFFFF sets one bit for each of the sixteen buttons, so this row pins the complete order.
    // They stay in a single row however wide it gets: 16 + 16 * 146 = 2352.
    QTest::newRow("all sixteen buttons") << QSize(100, 16) << icon32 << 0xFFFF
                                         << Expected({2352, 100}, {16, 13}, {1150, 21},
                                                     {{MsgBtn::Prev, {16, 59}},
                                                      {MsgBtn::OK, {162, 59}},
                                                      {MsgBtn::Yes, {308, 59}},
                                                      {MsgBtn::No, {454, 59}},
                                                      {MsgBtn::Cancel, {600, 59}},
                                                      {MsgBtn::Abort, {746, 59}},
                                                      {MsgBtn::Retry, {892, 59}},
                                                      {MsgBtn::Ignore, {1038, 59}},
                                                      {MsgBtn::All, {1184, 59}},
                                                      {MsgBtn::NoToAll, {1330, 59}},
                                                      {MsgBtn::YesToAll, {1476, 59}},
                                                      {MsgBtn::Help, {1622, 59}},
                                                      {MsgBtn::Next, {1768, 59}},
                                                      {MsgBtn::Browse, {1914, 59}},
                                                      {MsgBtn::Close, {2060, 59}},
                                                      {MsgBtn::Accept, {2206, 59}}});
    // Here the text sets both dimensions: 16 + 32 + 16 + 400 + 16 = 480 wide and 8 + 160 + 8 + 41
    // = 217 high.
    QTest::newRow("long wrapped text: wider and taller")
        << QSize(400, 160) << icon32 << ok
        << Expected({480, 217}, {16, 72}, {64, 8}, {{MsgBtn::OK, {175, 176}}});
    // Icon and text alone would need 380, the three buttons 16 + 3 * 146 = 454, and the larger
    // wins. The spare width goes to both sides of the text: 48 + (454 - 48 - 300) / 2 = 101.
    QTest::newRow("wide text, wide row: the row decides the width")
        << QSize(300, 48) << icon32
        << int(MsgBit(MsgBtn::Yes) | MsgBit(MsgBtn::No) | MsgBit(MsgBtn::Cancel))
        << Expected(
               {454, 105}, {16, 16}, {101, 8},
               {{MsgBtn::Yes, {16, 64}}, {MsgBtn::No, {162, 64}}, {MsgBtn::Cancel, {308, 64}}});
    // Without a row 8 pixels still come off the height before centring: (100 - 8 - 32) / 2 = 30
    // for the icon and (100 - 8 - 16) / 2 = 38 for the text.
    QTest::newRow("no buttons: text and icon centred in the whole height")
        << QSize(100, 16) << icon32 << 0 << Expected({200, 100}, {16, 30}, {74, 38}, {});
    // The taller of icon and text sets the height, 8 + 64 + 8 + 41 = 121, and the wider icon moves
    // the text's area from 48 to 64.
    QTest::newRow("icon taller than the text")
        << QSize(120, 16) << QSize(48, 64) << ok
        << Expected({216, 121}, {16, 8}, {80, 32}, {{MsgBtn::OK, {43, 80}}});
}

void TestMsgLayout::layout() {
    QFETCH(QSize, text);
    QFETCH(QSize, icon);
    QFETCH(int, buttons);
    QFETCH(MsgLayout, expected);

    const MsgLayout actual = LayoutMsgDialog(text, icon, MsgButtons(buttons));
    QVERIFY2(actual == expected, "got " + Describe(actual) + "\nwant " + Describe(expected));
}

// No application object is created, so a case that needs a font, a widget or an event loop cannot
// be added here.
QTEST_APPLESS_MAIN(TestMsgLayout)
#include "tst_msglayout.moc"

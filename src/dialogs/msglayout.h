#pragma once

#include <QPoint>
#include <QSize>
#include <array>
#include <cstdint>

namespace velmar {

// The sixteen buttons of the message dialog. A button's number is its bit in MsgButtons.
enum class MsgBtn : int {
    Yes = 0,
    No = 1,
    OK = 2,
    Cancel = 3,
    Abort = 4,
    Retry = 5,
    Ignore = 6,
    All = 7,
    NoToAll = 8,
    YesToAll = 9,
    Help = 10,
    Next = 11,
    Prev = 12,
    Browse = 13,
    Close = 14,
    Accept = 15,
};
inline constexpr int kMsgButtonCount = 16;

// A set of buttons, bit n standing for button n.
using MsgButtons = std::uint16_t;
constexpr MsgButtons MsgBit(MsgBtn b) {
    return MsgButtons(1u << static_cast<int>(b));
}
constexpr bool HasButton(MsgButtons set, MsgBtn b) {
    return (set & MsgBit(b)) != 0;
}

// Results a message dialog ends with. Next, Prev and Browse reuse YesToAll, NoToAll and All.
enum MsgResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Left-to-right order of the button row.
inline constexpr std::array<MsgBtn, kMsgButtonCount> kMsgButtonRowOrder = {
    MsgBtn::Prev,  MsgBtn::OK,     MsgBtn::Yes,   MsgBtn::No,      MsgBtn::Cancel,   MsgBtn::Abort,
    MsgBtn::Retry, MsgBtn::Ignore, MsgBtn::All,   MsgBtn::NoToAll, MsgBtn::YesToAll, MsgBtn::Help,
    MsgBtn::Next,  MsgBtn::Browse, MsgBtn::Close, MsgBtn::Accept,
};

inline constexpr QSize kMsgButtonSize{130, 33};
inline constexpr QSize kMsgIconSize{32, 32};
inline constexpr QSize kMsgMinClientSize{200, 100};

// Where everything of a message dialog goes, in client coordinates.
struct MsgLayout {
    QSize client;
    QPoint icon;
    QPoint text;
    // Indexed by button number; a hidden button is parked at (0, 0).
    std::array<QPoint, kMsgButtonCount> buttons{};

    bool operator==(const MsgLayout&) const = default;
};

// Lays the dialog out around a measured text, an icon and the shown buttons (all of one size).
// Pure integer arithmetic: a centred button row with 16 px gaps and 8 px below it, the icon
// centred vertically above the row, the text centred in the area right of the icon.
MsgLayout LayoutMsgDialog(QSize text, QSize icon, MsgButtons shown, QSize button = kMsgButtonSize);

}  // namespace velmar

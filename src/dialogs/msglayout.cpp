/*
 * Measures the row of shown buttons first, because its size helps decide the client size, from
 * which the positions follow.
 */
#include "dialogs/msglayout.h"

#include <algorithm>

namespace velmar {

MsgLayout LayoutMsgDialog(QSize text, QSize icon, MsgButtons shown, QSize button) {
    const int tw = text.width(), th = text.height();
    const int iw = icon.width(), ih = icon.height();

    // One leading gap, then each button adds its width and a gap: two of 130 make 16 + 2 * 146 =
    // 308.
    int rowWidth = 16, rowHeight = 0;
    for (MsgBtn b : kMsgButtonRowOrder) {
        if (!HasButton(shown, b)) continue;
        rowWidth += button.width() + 16;
        rowHeight = std::max(rowHeight, button.height());
    }

    MsgLayout out;
    // The 48 is three 16 px gaps: before the icon, between icon and text, and after the text.
    const int cw = std::max({iw + tw + 48, kMsgMinClientSize.width(), rowWidth});
    const int ch = std::max(std::max(th, ih) + rowHeight + 24, kMsgMinClientSize.height());
    out.client = QSize(cw, ch);
    out.icon = QPoint(16, (ch - 8 - rowHeight - ih) / 2);
    out.text = QPoint(16 + iw + (cw - 16 - iw - tw) / 2, (ch - 8 - rowHeight - th) / 2);

    // Skips the leading gap counted in rowWidth: (400 - 308) / 2 + 16 = 62.
    int x = (cw - rowWidth) / 2 + 16;
    const int y = ch - 8 - rowHeight;
    for (MsgBtn b : kMsgButtonRowOrder) {
        if (!HasButton(shown, b)) continue;
        out.buttons[static_cast<int>(b)] = QPoint(x, y);
        x += button.width() + 16;
    }
    return out;
}

}  // namespace velmar

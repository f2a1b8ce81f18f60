/*
 * Steps through a list of pixmaps on a timer: each tick moves the frame index and asks for a
 * repaint, and painting only reads that index.
 */
#include "dialogs/clockanimation.h"

#include <QPainter>

#include "dialogs/programresources.h"

namespace velmar {

TClockAnimation::TClockAnimation(QWidget* parent) : QWidget(parent), frames_(ClockFrames()) {
    timer_.setInterval(kFrameIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TClockAnimation::Advance);
}

void TClockAnimation::Restart() {
    timer_.stop();
    frame_ = 0;
    update();
    timer_.start();
}

void TClockAnimation::Stop() {
    timer_.stop();
}

void TClockAnimation::Advance() {
    if (frames_.isEmpty()) return;
    // Wraps to the first frame: of 4 frames, 3 is followed by (3 + 1) % 4 = 0.
    frame_ = (frame_ + 1) % int(frames_.size());
    update();
    emit frameChanged(frame_);
}

void TClockAnimation::paintEvent(QPaintEvent*) {
    if (frames_.isEmpty()) return;
    const QPixmap& pixmap = frames_[frame_];
    // Logical pixels, the unit of width() and height(), so a high-density pixmap is centred too.
    const QSize size = pixmap.deviceIndependentSize().toSize();
    QPainter painter(this);
    painter.drawPixmap(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), pixmap);
}

}  // namespace velmar

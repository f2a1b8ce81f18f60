#pragma once

#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace velmar {

// Plays the wait clock "AVIHODINY" in a loop, 8 frames per second, centred in the widget.
// Driven by a timer of the GUI thread: it moves as long as that thread runs its event loop
// (see RunBlocking).
class TClockAnimation : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFrameIntervalMs = 125;

    explicit TClockAnimation(QWidget* parent = nullptr);

    // Stops and starts again from the first frame.
    void Restart();
    void Stop();
    bool isPlaying() const { return timer_.isActive(); }
    int currentFrame() const { return frame_; }
    int frameCount() const { return int(frames_.size()); }

  signals:
    void frameChanged(int frame);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Advance();

    QList<QPixmap> frames_;
    QTimer timer_;
    int frame_ = 0;
};

}  // namespace velmar

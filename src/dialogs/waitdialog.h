#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace velmar {

class TClockAnimation;

// The wait dialog: a borderless window with a fixed title, a message and a running clock,
// shown around a blocking call. There is at most one; ShowWait and HideWait manage it.
class TDlgCekej : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 431;
    static constexpr int kHeight = 100;

    TDlgCekej();
    ~TDlgCekej() override;

    // The dialog between ShowWait and HideWait, or null.
    static TDlgCekej* Instance();

    // Shows the message (followed by " . . ."), resets the progress bar to `maximum` (visible
    // only above 0), brings the window to the front, restarts the clock and paints.
    void Present(const QString& message, int maximum);
    // The window that waits: a close request from the window system goes on to it.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    QLabel* title() const { return title_; }
    QLabel* message() const { return message_; }
    QProgressBar* progress() const { return progress_; }
    TClockAnimation* clock() const { return clock_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* title_;
    QLabel* message_;
    QProgressBar* progress_;
    TClockAnimation* clock_;
    QPointer<QWidget> owner_;
};

// Shows the wait dialog with `message` (at most 255 characters) and a progress bar up to
// `maximum`, creating the dialog if there is none. A close request that the window system
// sends it goes on to `owner`, the window that waits, when there is one.
void ShowWait(const QString& message, int maximum = 0, QWidget* owner = nullptr);

// Removes the wait dialog, if there is one.
void HideWait();

}  // namespace velmar

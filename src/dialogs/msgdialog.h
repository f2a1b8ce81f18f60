#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "dialogs/msglayout.h"

class QLabel;
class QPushButton;

namespace velmar {

// The kind of a message: chooses the dialog's icon and sound.
enum class MsgKind : int {
    Warning = 0,
    Error = 1,
    Information = 2,
    Confirmation = 3,
    Custom = 4,
};

// Word-wrapped text drawn exactly the way MeasureMsgText measures it, so the measured size
// always holds the whole text (a QLabel would neither expand tabs nor break a long word).
class TMsgText : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    QString text() const { return text_; }
    void setText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

// Size of a message text in `font`, wrapped at word boundaries to at most `maxWidth` (a word
// longer than that is broken where the line ends), tabs expanded, line breaks kept.
QSize MeasureMsgText(const QFont& font, const QString& text, int maxWidth);

// The message dialog: an icon, a text and a centred row of buttons chosen from sixteen. A fresh
// one is made for every message; ShowMsgDlg lays it out and runs it.
class TMsgDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TMsgDialog(QWidget* parent = nullptr);

    // Lays the dialog out for one message (without showing it): title, icon, text, buttons,
    // default button and size. An empty caption keeps the title "Hlášení...".
    void Arrange(const QString& caption, const QString& text, MsgKind kind, MsgButtons buttons,
                 MsgBtn defaultButton);

    MsgKind kind() const { return kind_; }
    QPushButton* button(MsgBtn b) const { return buttons_[static_cast<int>(b)]; }
    QLabel* iconLabel() const { return icon_; }
    TMsgText* memo() const { return memo_; }

    // The close box ends the dialog with result 2.
    void reject() override;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ButtonClicked(MsgBtn b);

    MsgKind kind_ = MsgKind::Warning;
    QLabel* icon_;
    TMsgText* memo_;
    std::array<QPushButton*, kMsgButtonCount> buttons_{};
};

// Lays `dialog` out for the message, runs it modally and returns the result it ended with.
int ShowMsgDlg(TMsgDialog& dialog, const QString& caption, const QString& text, MsgKind kind,
               MsgButtons buttons, MsgBtn defaultButton);

// A warning with an OK button.
void WarningDlg(const QString& text);
// An information with an OK button.
void InfoDlg(const QString& text);
// A yes/no question; true only when answered yes.
bool ConfirmDlg(const QString& text);

// The sound of a message kind. Linux has one system sound, the bell.
void PlayMsgSound(MsgKind kind);

}  // namespace velmar

#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "dialogs/msgdialog.h"

namespace velmar {

// Lets tests answer message dialogs without a person. While answers are queued, each message
// dialog takes the next one as its result instead of being shown, and is recorded. With an
// empty queue message dialogs behave as usual. Main thread only.
namespace MsgDlgTestHook {

// A message dialog that was answered from the queue.
struct Answered {
    MsgKind kind;
    QString title;  // the window title the dialog would have shown
    QString text;
    MsgButtons buttons;
    MsgBtn defaultButton;
    int result;
};

// Queues the result of the next message dialog (e.g. mrYes, mrNo, mrOk, mrCancel).
void SetNextAnswer(int result);

// Answers still queued.
int PendingAnswers();

// The dialogs answered so far, oldest first; the record is emptied.
QList<Answered> TakeAnswered();

// Drops queued answers and records.
void Reset();

// Used by ShowMsgDlg: takes the next queued answer, if any, and records the dialog with it.
std::optional<int> Answer(MsgKind kind, const QString& title, const QString& text,
                          MsgButtons buttons, MsgBtn defaultButton);

}  // namespace MsgDlgTestHook

}  // namespace velmar

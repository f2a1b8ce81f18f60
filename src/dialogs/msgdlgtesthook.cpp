/*
 * Keeps a queue of prepared results and a record of the dialogs that took them, both shared by the
 * whole process, so what one test leaves behind reaches the next unless Reset is called.
 */
#include "dialogs/msgdlgtesthook.h"

#include <QQueue>

namespace velmar {

namespace MsgDlgTestHook {
namespace {

QQueue<int>& Answers() {
    static QQueue<int> answers;
    return answers;
}

QList<Answered>& Record() {
    static QList<Answered> record;
    return record;
}

}  // namespace

void SetNextAnswer(int result) {
    Answers().enqueue(result);
}

int PendingAnswers() {
    return int(Answers().size());
}

QList<Answered> TakeAnswered() {
    return std::exchange(Record(), {});
}

void Reset() {
    Answers().clear();
    Record().clear();
}

std::optional<int> Answer(MsgKind kind, const QString& title, const QString& text,
                          MsgButtons buttons, MsgBtn defaultButton) {
    // No value tells ShowMsgDlg to run the real dialog; nothing is recorded then.
    if (Answers().isEmpty()) return std::nullopt;
    const int result = Answers().dequeue();
    Record().append({kind, title, text, buttons, defaultButton, result});
    return result;
}

}  // namespace MsgDlgTestHook

}  // namespace velmar

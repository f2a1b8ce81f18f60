// Which window takes a person's input while the program waits for a server or
// shows a dialog of its own over the others, and where a close request from
// the window system goes then.
//
// Qt holds back a close request in both cases: an event loop that leaves
// user input queued (QEventLoop::ExcludeUserInputEvents) keeps the close box's
// request queued with it, and Qt drops a close request to a window that a
// modal one blocks. Either would leave the close box dead for as long as a
// server keeps the program waiting. So the program keeps input out itself:
// - while a wait is under way (TWaitScope), no window takes a click or a
//   key, and a close request reaches the window it is for;
// - while a dialog runs with ExecOwnModal, the windows behind it take
//   neither input nor, unless a wait is under way, a close request: as Qt's
//   modality has it.
#pragma once

class QDialog;
class QWidget;

namespace velmar {

// A wait under way on the window's thread, for its scope.
class TWaitScope {
  public:
    TWaitScope();
    ~TWaitScope();
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;
};

// Shows `dialog` and returns its result once it is done, as QDialog::exec
// does, modal to the program's other windows by the rules above.
int ExecOwnModal(QDialog& dialog);

// The modal dialog on top: Qt's (QApplication::activeModalWidget), else the
// topmost of those run with ExecOwnModal; null when none is open.
QWidget* ActiveModalWidget();

}  // namespace velmar

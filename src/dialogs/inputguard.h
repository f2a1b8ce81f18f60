// Which window takes a person's input while the program waits for a server,
// and where a close request from the window system goes then.
//
// An event loop that leaves user input queued (QEventLoop::ExcludeUserInputEvents)
// keeps the close box's request queued with it, for as long as a server keeps the
// program waiting. So during a wait (TWaitScope) the program keeps input out
// itself: no window takes a click or a key, and a close request reaches the
// window it is for.
#pragma once

namespace velmar {

// A wait under way on the window's thread, for its scope.
class TWaitScope {
  public:
    TWaitScope();
    ~TWaitScope();
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;
};

}  // namespace velmar

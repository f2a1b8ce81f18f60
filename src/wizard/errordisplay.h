// The window's edge between database text and widgets (out of the database:
// DisplayText, which every window shares), and the general error display that
// every handler goes through.
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dialogs/displaytext.h"

namespace velmar {

// Typed text into the system's Windows-1250; characters the code page lacks
// become '?'.
std::string TypedText(const QString& text);

// An error whose box says below its message what to change (a remedy, UTF-8).
class TErrorWithRemedy : public std::runtime_error {
  public:
    TErrorWithRemedy(const std::string& message, std::string remedy)
        : std::runtime_error(message), remedy_(std::move(remedy)) {}
    const std::string& Remedy() const { return remedy_; }

  private:
    std::string remedy_;
};

// Shows an error message (Windows-1250 or UTF-8) in the error box, with the
// remedy under it when there is one.
void ShowErrorBox(std::string_view message, std::string_view remedy = {});

// Runs a handler; an error leaving it is shown in the error box, the abort
// signal is swallowed. By then the handler's clean-up (busy cursor, wait
// dialog) has run.
void RunGuarded(const std::function<void()>& handler);

}  // namespace velmar

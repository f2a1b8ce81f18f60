// The window's edge between database text and widgets (out of the database:
// DisplayText, which every window shares), and the general error display that
// every handler goes through.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "dialogs/displaytext.h"

// Typed text into the system's Windows-1250; characters the code page lacks
// become '?'.
std::string TypedText(const QString& text);

// Shows an error message (Windows-1250 or UTF-8) in the error box.
void ShowErrorBox(std::string_view message);

// Runs a handler; an error leaving it is shown in the error box, the abort
// signal is swallowed. By then the handler's clean-up (busy cursor, wait
// dialog) has run.
void RunGuarded(const std::function<void()>& handler);

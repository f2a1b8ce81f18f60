// The wizard program's life: the window runs until it is closed, then the
// program ends.
#pragma once

#include <QApplication>
#include <chrono>
#include <memory>

#include "wizard/dbtestform.h"

namespace velmar {

// Shows the window and runs the event loop until it closes. Closing winds
// the runner down; when it cannot (a connection that never gives up its
// statement), the process ends after `grace` anyway. A call left inside a
// driver ends the process at once after the window has gone, its output
// flushed.
int ExecWizard(QApplication& app, std::unique_ptr<TDbTestForm> form,
               std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

}  // namespace velmar

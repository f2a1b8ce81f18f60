// The wizard program's life: the window runs until it is closed, then the
// program ends.
#pragma once

#include <QApplication>
#include <chrono>
#include <memory>

#include "wizard/dbtestform.h"

// Shows the window and runs the event loop until it closes. Closing winds
// the runner down; when it cannot (a statement that a frozen server never
// answers ignores the cancel), the process ends after `grace` anyway.
int ExecWizard(QApplication& app, std::unique_ptr<TDbTestForm> form,
               std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

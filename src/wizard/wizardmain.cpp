#include "wizard/wizardmain.h"

#include <cstdlib>
#include <thread>

int ExecWizard(QApplication& app, std::unique_ptr<TDbTestForm> form,
               std::chrono::milliseconds grace) {
    form->show();
    const int rc = app.exec();
    // The window winds the runner down and joins it; a driver stuck in a read
    // from a frozen server ignores the cancel, so the join would never end.
    std::thread([rc, grace] {
        std::this_thread::sleep_for(grace);
        std::_Exit(rc);
    }).detach();
    form.reset();
    return rc;
}

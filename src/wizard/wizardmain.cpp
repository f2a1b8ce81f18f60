#include "wizard/wizardmain.h"

#include <cstdlib>
#include <thread>

#include "connection/calls.h"

namespace velmar {

int ExecWizard(QApplication& app, std::unique_ptr<TDbTestForm> form,
               std::chrono::milliseconds grace) {
    form->show();
    const int rc = app.exec();
    // The window winds the runner down and joins it; a connection without a
    // deadline of its own could keep the join waiting for ever.
    std::thread([rc, grace] {
        std::this_thread::sleep_for(grace);
        std::_Exit(rc);
    }).detach();
    form.reset();
    ExitIfCallsLeftBehind(rc);
    return rc;
}

}  // namespace velmar

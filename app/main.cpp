// The wizard: one window; closing it ends the program.
#include <QApplication>

#include "dialogs/programresources.h"
#include "wizard/dbtestform.h"
#include "wizard/wizardmain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velmar::StartQtProgram();
    return velmar::ExecWizard(app, std::make_unique<velmar::TDbTestForm>());
}

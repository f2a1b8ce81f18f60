// The wizard: one window; closing it ends the program.
#include <QApplication>
#include <clocale>

#include "dialogs/programresources.h"
#include "wizard/dbtestform.h"
#include "wizard/wizardmain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication takes the numeric locale from the environment; ODBC
    // drivers parse numbers with the C library and need the C locale.
    std::setlocale(LC_NUMERIC, "C");
    velmar::InitProgramResources();

    return velmar::ExecWizard(app, std::make_unique<velmar::TDbTestForm>());
}

/*
 * Converts platform text to Qt strings and gives a dialog its icon and button pictures.
 */
#include "wizard/dsn/dsnlook.h"

#include <QDialog>
#include <QPushButton>

#include "dialogs/programresources.h"
#include "utils/cp1250.h"

namespace velmar {

QString PlatformText(const std::string& text) {
    return QString::fromStdString(TextForDisplay(text));
}

void ApplyDialogPictures(QDialog* dialog) {
    dialog->setWindowIcon(ProgramIcon());
    // The search reaches nested buttons too; a button without the property keeps its icon.
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (const QString picture = button->property("picture").toString(); !picture.isEmpty())
            button->setIcon(ButtonPicture(picture));
}

}  // namespace velmar

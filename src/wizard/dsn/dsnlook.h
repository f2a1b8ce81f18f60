// What the data source dialogs share: platform text in widgets, and the look
// each of them gets once its .ui form is set up (the dialog font comes before
// the form, so the widgets are made with it).
#pragma once

#include <QString>
#include <string>

class QDialog;

namespace velmar {

// A platform text (a name, a path, a driver's message) as a person reads it.
QString PlatformText(const std::string& text);

// The program icon, and each button's picture: the one its "picture"
// property names.
void ApplyDialogPictures(QDialog* dialog);

}  // namespace velmar

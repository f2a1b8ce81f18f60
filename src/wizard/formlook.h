// The main window's look, shared by the files of its pages.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QStyle>

#include "wizard/errordisplay.h"

class QObject;
class QWidget;

namespace velmar {

// The window's "MS Sans Serif" at its usual 8 points: the dialogs' face at
// 11 pixels.
QFont WindowFont();

// The log's "Lucida Console" with the Central European letters.
QFont LogFont();

// A message box picture of the style, at the size of the window's icons.
QPixmap MessageIcon(const QWidget* window, QStyle::StandardPixmap which);

// A style for a password field that shows "*" for every character, owned by
// `owner`.
QStyle* NewStarPasswordStyle(QObject* owner);

// A handler of the form for a signal: any error it throws is shown, not lost.
template <class Form>
auto Guarded(Form* form, void (Form::*handler)()) {
    return [form, handler] { RunGuarded([&] { (form->*handler)(); }); };
}

}  // namespace velmar

#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class QWidget;

// Embedded pictures (resources/velmar.qrc):
//   ":/velmar/mainicon/mainicon-<16|24|32|48|64|128|256>.png"  program icon "MAINICON"
//   ":/velmar/avihodiny/frame<1..4>.png"                      wait clock "AVIHODINY", 78 x 60
//   ":/velmar/buttons/<name>.png" (16 x 16, with <name>@2x.png at 32 x 32): forward, back, new,
//     edit, delete, manager, connect, run, stop, ok, cancel, no, help, retry, ignore, all,
//     noall, browse, close, save

namespace velmar {

// Registers the embedded pictures and makes the program icon the default icon of every
// window. Call once, right after the QApplication is constructed.
void InitProgramResources();

// What each of our Qt programs does right after its QApplication is constructed: numbers
// go back to the C locale (QApplication took the environment's; ODBC drivers parse numbers
// with the C library and need it), then InitProgramResources.
void StartQtProgram();

// "MAINICON" in all its sizes.
QIcon ProgramIcon();

// Gives one window the program icon (for windows created before InitProgramResources).
void ApplyProgramIcon(QWidget* window);

// A button picture by name, e.g. ButtonPicture("forward").
QIcon ButtonPicture(const QString& name);

// Every push button under `root` gets the picture its layout asks for: the toolkit's stock
// cancel picture for a button with the "cancel" property, else the button picture its
// "picture" property names.
void ApplyButtonPictures(QWidget* root);

// The four frames of the wait clock "AVIHODINY", in playing order.
QList<QPixmap> ClockFrames();

}  // namespace velmar

#include "programresources.h"

#include <QApplication>
#include <QWidget>

// The resources live in a static library: nothing references their registration code, so the
// linker would drop it unless it is called explicitly. Q_INIT_RESOURCE must be used outside
// any namespace.
static void RegisterVelmarResources() {
    Q_INIT_RESOURCE(velmar);
}

namespace {

void EnsureRegistered() {
    static const bool registered = [] {
        RegisterVelmarResources();
        return true;
    }();
    (void)registered;
}

}  // namespace

void InitProgramResources() {
    EnsureRegistered();
    QApplication::setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon() {
    EnsureRegistered();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/velmar/mainicon/mainicon-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

void ApplyProgramIcon(QWidget* window) {
    if (window) window->setWindowIcon(ProgramIcon());
}

QIcon ButtonPicture(const QString& name) {
    EnsureRegistered();
    // QIcon picks up the "@2x" file next to the named one by itself.
    return QIcon(QStringLiteral(":/velmar/buttons/%1.png").arg(name));
}

QList<QPixmap> ClockFrames() {
    EnsureRegistered();
    QList<QPixmap> frames;
    for (int i = 1; i <= 4; ++i) {
        frames.append(QPixmap(QStringLiteral(":/velmar/avihodiny/frame%1.png").arg(i)));
    }
    return frames;
}

#include "dialogs/inputguard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace velmar {

namespace {

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

// The widget an event is for: the receiver, or the widget a shortcut or an
// action belongs to.
QWidget* WidgetOf(QObject* receiver) {
    for (QObject* o = receiver; o; o = o->parent())
        if (o->isWidgetType()) return static_cast<QWidget*>(o);
    return nullptr;
}

// Eats a person's input to every window while a wait is under way.
class InputGuard : public QObject {
  public:
    static InputGuard& Instance() {
        static InputGuard* guard = [] {
            auto* g = new InputGuard;
            qApp->installEventFilter(g);
            return g;
        }();
        return *guard;
    }

    int waits = 0;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return waits > 0 && IsInput(event->type()) && WidgetOf(receiver);
    }
};

}  // namespace

TWaitScope::TWaitScope() {
    ++InputGuard::Instance().waits;
}

TWaitScope::~TWaitScope() {
    --InputGuard::Instance().waits;
}

}  // namespace velmar

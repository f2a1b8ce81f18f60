#include "dialogs/inputguard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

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
    std::vector<QPointer<QWidget>> modal;  // ours, the last on top

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const bool close = event->type() == QEvent::Close && event->spontaneous();
        if (!close && !IsInput(event->type())) return false;
        QWidget* widget = WidgetOf(receiver);
        if (!widget) return false;
        if (waits > 0) return !close;
        return Behind(widget->window());
    }

  private:
    // Whether `window` is behind our topmost dialog.
    bool Behind(QWidget* window) {
        std::erase_if(modal, [](const QPointer<QWidget>& w) { return w.isNull(); });
        if (modal.empty()) return false;
        // Popups, tool tips and Qt's own modal dialogs are above everything.
        if (window->isModal() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            return false;
        const QWidget* top = modal.back();
        for (const QWidget* w = window; w; w = w->parentWidget())
            if (w == top) return false;
        return true;
    }
};

}  // namespace

TWaitScope::TWaitScope() {
    ++InputGuard::Instance().waits;
}

TWaitScope::~TWaitScope() {
    --InputGuard::Instance().waits;
}

QWidget* ActiveModalWidget() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    auto& modal = InputGuard::Instance().modal;
    std::erase_if(modal, [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
    return modal.empty() ? nullptr : modal.back().data();
}

int ExecOwnModal(QDialog& dialog) {
    InputGuard& guard = InputGuard::Instance();
    guard.modal.emplace_back(&dialog);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
    std::erase(guard.modal, QPointer<QWidget>(&dialog));
    return dialog.result();
}

}  // namespace velmar

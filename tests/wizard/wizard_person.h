// Drives the wizard the way a person does: clicks on visible, enabled
// controls, typing, choosing a row of the data source list; message dialogs are
// answered through the dialogs' test hook or inspected while they are open.
#pragma once

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "dialogs/msgdialog.h"
#include "dialogs/msgdlgtesthook.h"
#include "wizard/dbtestform.h"

class TPerson {
  public:
    explicit TPerson(velmar::TDbTestForm& form) : form_(form) {
        // A dialog nobody expected would wait for a click forever: note it and
        // close it, so the test fails instead of hanging.
        watchdog_.setInterval(100);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            if (onDialog_) {
                auto handler = std::move(onDialog_);
                onDialog_ = nullptr;
                handler(*dialog);
                return;
            }
            if (auto* message = qobject_cast<velmar::TMsgDialog*>(dialog)) {
                unexpected_ << message->memo()->text();
                message->done(velmar::mrCancel);
            } else {
                unexpected_ << dialog->windowTitle();
                dialog->reject();
            }
        });
        watchdog_.start();
    }

    template <class T = QWidget>
    T* Get(const char* name) const {
        T* widget = form_.findChild<T*>(QLatin1String(name));
        if (!widget) qFatal("no control %s", name);
        return widget;
    }

    int Page() const { return Get<QStackedWidget>("Pages")->currentIndex(); }

    // A click with the mouse: nothing happens unless the button can be seen
    // and is enabled, so false then.
    bool Click(const char* name) const {
        QWidget* button = Get(name);
        if (!button->isVisible() || !button->isEnabled()) {
            qWarning("%s cannot be clicked", name);
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // Clicks a radio button on its indicator.
    bool Choose(const char* name) const {
        QWidget* radio = Get(name);
        if (!radio->isVisible() || !radio->isEnabled()) {
            qWarning("%s cannot be chosen", name);
            return false;
        }
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        return true;
    }

    void Type(const char* name, const QString& text) const {
        auto* edit = Get<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar ch : text) {
            // Letters beyond Latin-1 arrive as text, as a keyboard layout gives them.
            if (ch.unicode() < 0x80) {
                QTest::keyClick(edit, ch.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(ch), {});
                QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(ch), {});
            }
        }
    }

    // Clicks the row of the data source list with that name and scope.
    bool ChooseDsn(const QString& name, const QString& scope = QStringLiteral("User DNS"),
                   bool doubleClick = false) const {
        auto* list = Get<QTreeWidget>("Datas");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->text(0) != name || item->text(2) != scope) continue;
            list->scrollToItem(item);
            const QPoint at = list->visualItemRect(item).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            if (doubleClick) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            return item->isSelected();
        }
        qWarning("no data source %s", qPrintable(name));
        return false;
    }

    QStringList Rows(int column) const {
        auto* list = Get<QTreeWidget>("Datas");
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(column);
        return rows;
    }

    QString Log() const { return Get<QPlainTextEdit>("Debug")->toPlainText(); }

    bool BoxShown(const char* name) const { return Get<QGroupBox>(name)->isVisible(); }

    // Waits for the verdict of a run: true when one of the result boxes shows.
    bool WaitForVerdict(int ms = 120000) const {
        return QTest::qWaitFor([this] { return BoxShown("SuccessBox") || BoxShown("FailedBox"); },
                               ms);
    }

    // The next modal dialog is left open and given to `handler`, which must
    // end it.
    void WhileDialogOpen(std::function<void(QDialog&)> handler) { onDialog_ = std::move(handler); }

    // Dialogs that showed up without an answer; emptied.
    QStringList TakeUnexpected() { return std::exchange(unexpected_, {}); }

  private:
    velmar::TDbTestForm& form_;
    QTimer watchdog_;
    std::function<void(QDialog&)> onDialog_;
    QStringList unexpected_;
};

// Saves a picture of a window for a person to look at when VELMAR_SCREENSHOTS
// names a directory.
inline void Screenshot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELMAR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A message dialog laid out as it would have been shown, for a screenshot of
// an answered one.
inline void ScreenshotMessage(const velmar::MsgDlgTestHook::Answered& answered,
                              const QString& name) {
    if (qEnvironmentVariableIsEmpty("VELMAR_SCREENSHOTS")) return;
    velmar::TMsgDialog dialog;
    dialog.Arrange(QString(), answered.text, answered.kind, answered.buttons,
                   answered.defaultButton);
    Screenshot(&dialog, name);
}

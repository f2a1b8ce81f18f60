// Acting on modal dialogs from a test: the call that opens one blocks, so the
// actions are queued before it and run once the dialog is up.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "dialogs/msgdlgtesthook.h"

namespace dialogdriver {

// Set when an awaited dialog never showed; the tests check it in cleanup().
inline QString& Failure() {
    static QString failure;
    return failure;
}

// Ends every open modal dialog, innermost first, until none is left.
inline void CloseAllModals() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        else
            timer->deleteLater();
    });
    timer->start(20);
}

// Runs `act` on the next modal dialog of type T once it is shown. A failed
// check inside `act`, or a dialog that never comes, closes whatever is open
// so the test ends instead of hanging.
template <class T>
void WhenShown(std::function<void(T*)> act, int timeoutMs = 15000) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<T*>(modal); dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
            if (QTest::currentTestFailed()) CloseAllModals();
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            Failure() += QStringLiteral("%1 never showed (active modal: %2). ")
                             .arg(QLatin1String(T::staticMetaObject.className()),
                                  modal ? QLatin1String(modal->metaObject()->className())
                                        : QLatin1String("none"));
            CloseAllModals();
        }
    });
    timer->start(10);
}

// Types into a table cell through its editor, as a person would: open the
// editor, type, press Enter.
inline void TypeIntoCell(QTableWidget* table, int row, int column, const QString& text) {
    auto openEditor = [table] {
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        return editor;
    };
    // "Přidat" opens the new row's key for typing already.
    QLineEdit* editor =
        table->currentRow() == row && table->currentColumn() == column ? openEditor() : nullptr;
    if (!editor) {
        table->setCurrentCell(row, column);
        table->editItem(table->item(row, column));
        editor = openEditor();
    }
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the editor's text from the event loop.
    QTRY_COMPARE(table->item(row, column)->text(), text);
}

// What the MsgDlgTestHook recorded, as "kind|text" lines, emptied.
inline QStringList TakeMessages() {
    QStringList lines;
    for (const velmar::MsgDlgTestHook::Answered& a : velmar::MsgDlgTestHook::TakeAnswered())
        lines.append(QString::number(static_cast<int>(a.kind)) + QLatin1Char('|') + a.text);
    return lines;
}

// The one widget of type W named `name` under `parent`, as the .ui file names
// it. A name that is missing, misspelt or taken twice ends the run at once:
// a test acting on no widget, or on the wrong one, would prove nothing.
template <class W>
W* Child(const QObject* parent, const char* name) {
    const QList<W*> found = parent->findChildren<W*>(QLatin1String(name));
    if (found.size() != 1)
        qFatal("%lld widgets of type %s named \"%s\" under %s \"%s\"",
               static_cast<long long>(found.size()), W::staticMetaObject.className(), name,
               parent->metaObject()->className(), qPrintable(parent->objectName()));
    return found.first();
}

// Clicks the button or radio button `name` under `parent`.
inline void Click(const QObject* parent, const char* name) {
    Child<QAbstractButton>(parent, name)->click();
}

// The row whose first column is `key`, or -1.
inline int RowOf(const QTableWidget* table, const QString& key) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == key) return row;
    return -1;
}

}  // namespace dialogdriver

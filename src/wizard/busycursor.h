// The SQL-wait busy cursor of the whole application while a handler works on
// the database; restored on every way out of the scope.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace velmar {

class TBusyCursor {
  public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace velmar

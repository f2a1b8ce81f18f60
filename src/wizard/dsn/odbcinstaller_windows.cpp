// The wizard's data source calls on Windows: the platform's own installer,
// with the driver's setup dialog and the ODBC administrator.
#include <QWidget>

#include "odbcconfig/installer.h"
#include "wizard/dsn/odbcinstaller.h"

namespace velmar {

namespace {

void* NativeWindow(QWidget* widget) {
    return widget ? reinterpret_cast<void*>(widget->window()->winId()) : nullptr;
}

}  // namespace

bool InstallerCreateDataSource(QWidget* parent) {
    return PlatformCreateDataSource(NativeWindow(parent));
}

bool InstallerConfigDataSource(QWidget* parent, InstallerRequest request, const std::string& driver,
                               const char* attributes) {
    return PlatformConfigDataSource(NativeWindow(parent), request, driver, attributes);
}

bool InstallerManageDataSources(QWidget* parent) {
    return PlatformManageDataSources(NativeWindow(parent));
}

bool InstallerError(int record, InstallerErrorCode& code, std::string& message, int bufferSize) {
    return PlatformInstallerError(record, code, message, bufferSize);
}

}  // namespace velmar

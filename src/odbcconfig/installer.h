// The platform's ODBC installer on Windows: creating, configuring and
// removing data sources with the driver's own setup dialog, and the data
// source administrator. The wizard calls these through wizard/dsn/
// odbcinstaller.h there; on Linux, where no package provides them, it has
// dialogs of its own over the odbc.ini store instead.
#pragma once

#include <string>

#include "odbcconfig/installercodes.h"

namespace velmar {

// `window` is the owner's native window handle, or null for no dialog.
bool PlatformCreateDataSource(void* window);
bool PlatformConfigDataSource(void* window, InstallerRequest request, const std::string& driver,
                              const char* attributes);
bool PlatformManageDataSources(void* window);
// The installer's error record `record` (from 1) after a call that failed.
bool PlatformInstallerError(int record, InstallerErrorCode& code, std::string& message,
                            int bufferSize);

}  // namespace velmar

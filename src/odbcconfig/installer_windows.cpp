/*
 * Hands each request to the Windows ODBC installer and turns its BOOL into a bool. A false result
 * carries no reason of its own: the caller then asks for the error records one by one, and each
 * comes back as a code and a text.
 */
#include <vector>

#include "odbcconfig/installer.h"
#include "platform/odbc.h"

namespace velmar {

bool PlatformCreateDataSource(void* window) {
    // No name: the person chooses the driver and names the source.
    return SQLCreateDataSource(static_cast<HWND>(window), nullptr) != FALSE;
}

bool PlatformConfigDataSource(void* window, InstallerRequest request, const std::string& driver,
                              const char* attributes) {
    return SQLConfigDataSource(static_cast<HWND>(window), static_cast<WORD>(request),
                               driver.c_str(), attributes) != FALSE;
}

bool PlatformManageDataSources(void* window) {
    return SQLManageDataSources(static_cast<HWND>(window)) != FALSE;
}

bool PlatformInstallerError(int record, InstallerErrorCode& code, std::string& message,
                            int bufferSize) {
    if (record < 1 || bufferSize < 1) return false;
    std::vector<char> text(static_cast<size_t>(bufferSize), '\0');
    DWORD error = 0;
    WORD length = 0;
    const RETCODE rc = SQLInstallerError(static_cast<WORD>(record), &error, text.data(),
                                         static_cast<WORD>(bufferSize), &length);
    // With SQL_SUCCESS_WITH_INFO the text was cut to fit the buffer, but the code is complete. Any
    // other result leaves `code` and `message` as the caller had them.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
    code = static_cast<InstallerErrorCode>(error);
    message.assign(text.data());
    return true;
}

}  // namespace velmar

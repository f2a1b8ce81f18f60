// Our stand-in for the ODBC installer's dialogs, which no Linux package
// provides: the same calls, each modal, each reporting success or failure and
// leaving an installer error behind on failure, like the platform's.
#pragma once

#include <string>

class QWidget;

namespace velmar {

// Request codes and error codes, with the installer's numeric values.
enum : int {
    ODBC_ADD_DSN = 1,
    ODBC_CONFIG_DSN = 2,
    ODBC_REMOVE_DSN = 3,
    ODBC_ADD_SYS_DSN = 4,
    ODBC_CONFIG_SYS_DSN = 5,
    ODBC_REMOVE_SYS_DSN = 6,
};
enum : int {
    ODBC_ERROR_GENERAL_ERR = 1,
    ODBC_ERROR_INVALID_REQUEST_TYPE = 5,
    ODBC_ERROR_INVALID_NAME = 7,
    ODBC_ERROR_INVALID_KEYWORD_VALUE = 8,
    ODBC_ERROR_REQUEST_FAILED = 11,
    ODBC_ERROR_INVALID_DSN = 9,
    ODBC_ERROR_USER_CANCELED = 16,
    ODBC_ERROR_WRITING_SYSINFO_FAILED = 19,
    ODBC_ERROR_REMOVE_DSN_FAILED = 20,
};

// Takes the person through choosing a driver and configuring a new source.
// False when nothing was created (an error or a cancel is left behind).
bool InstallerCreateDataSource(QWidget* parent);

// Edits (ODBC_CONFIG_DSN, ODBC_CONFIG_SYS_DSN) or removes (ODBC_REMOVE_DSN,
// ODBC_REMOVE_SYS_DSN) a source. `driver` is the driver's registered name;
// `attributes` is an attribute list "DSN=name\0\0" (pairs ended by NUL, the
// list by an empty pair). Removing shows no dialog.
// As with the platform's drivers, ODBC_ADD_DSN and ODBC_ADD_SYS_DSN create a
// source of `driver`, further pairs preset keys, and a null `parent` means no
// dialog: the attributes are applied as given.
bool InstallerConfigDataSource(QWidget* parent, int request, const std::string& driver,
                               const char* attributes);

// The data source administrator: user sources, system sources and drivers.
// Returns when the person closes it.
bool InstallerManageDataSources(QWidget* parent);

// The error of the last failed call: record 1 only. Returns false when there
// is none; `message` is cut to `bufferSize - 1` bytes as the platform's is.
bool InstallerError(int record, int& code, std::string& message, int bufferSize = 512);

// "DSN=name\0\0": the attribute list that names one source.
std::string DsnAttributeList(const std::string& name);

}  // namespace velmar

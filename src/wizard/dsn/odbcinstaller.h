// Our stand-in for the ODBC installer's dialogs, which no Linux package
// provides: the same calls, each modal, each reporting success or failure and
// leaving an installer error behind on failure, like the platform's.
#pragma once

#include <string>

#include "odbcconfig/installercodes.h"

class QWidget;

namespace velmar {

// Takes the person through choosing a driver and configuring a new source.
// False when nothing was created (an error or a cancel is left behind).
bool InstallerCreateDataSource(QWidget* parent);

// Edits (ConfigDsn, ConfigSysDsn) or removes (RemoveDsn, RemoveSysDsn) a
// source. `driver` is the driver's registered name;
// `attributes` is an attribute list "DSN=name\0\0" (pairs ended by NUL, the
// list by an empty pair). Removing shows no dialog.
// As with the platform's drivers, AddDsn and AddSysDsn create a
// source of `driver`, further pairs preset keys, and a null `parent` means no
// dialog: the attributes are applied as given.
bool InstallerConfigDataSource(QWidget* parent, InstallerRequest request, const std::string& driver,
                               const char* attributes);

// The data source administrator: user sources, system sources and drivers.
// Returns when the person closes it.
bool InstallerManageDataSources(QWidget* parent);

// The error of the last failed call: record 1 only. Returns false when there
// is none; `message` is cut to `bufferSize - 1` bytes as the platform's is.
bool InstallerError(int record, InstallerErrorCode& code, std::string& message,
                    int bufferSize = 512);

}  // namespace velmar

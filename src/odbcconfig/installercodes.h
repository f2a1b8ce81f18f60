// The ODBC installer's request and error codes under names of our own:
// <odbcinst.h> defines the platform's names as macros, and a file may include
// both. installercodes.cpp holds each value against that header.
#pragma once

#include <string>

namespace velmar {

// The requests of SQLConfigDataSource.
enum class InstallerRequest : int {
    AddDsn = 1,
    ConfigDsn = 2,
    RemoveDsn = 3,
    AddSysDsn = 4,
    ConfigSysDsn = 5,
    RemoveSysDsn = 6,
};

// The error codes of SQLInstallerError that this program reports.
enum class InstallerErrorCode : int {
    GeneralErr = 1,
    InvalidRequestType = 5,
    InvalidName = 7,
    InvalidKeywordValue = 8,
    InvalidDsn = 9,
    RequestFailed = 11,
    UserCanceled = 16,
    WritingSysinfoFailed = 19,
    RemoveDsnFailed = 20,
};

// "DSN=name\0\0": the attribute list of SQLConfigDataSource that names one
// source.
std::string DsnAttributeList(const std::string& name);

}  // namespace velmar

// Our names for the installer's codes must keep the platform's values.
#include "odbcconfig/installercodes.h"

#include "platform/odbc.h"

namespace velmar {
namespace {

// Evaluated while compiling: a value that differs from odbcinst.h stops the build, so a wrong
// request number never reaches the installer. A scoped enum does not convert to int by itself,
// hence the cast and one overload for each enum.
constexpr bool Same(InstallerRequest ours, int platform) {
    return static_cast<int>(ours) == platform;
}
constexpr bool Same(InstallerErrorCode ours, int platform) {
    return static_cast<int>(ours) == platform;
}

static_assert(Same(InstallerRequest::AddDsn, ODBC_ADD_DSN));
static_assert(Same(InstallerRequest::ConfigDsn, ODBC_CONFIG_DSN));
static_assert(Same(InstallerRequest::RemoveDsn, ODBC_REMOVE_DSN));
static_assert(Same(InstallerRequest::AddSysDsn, ODBC_ADD_SYS_DSN));
static_assert(Same(InstallerRequest::ConfigSysDsn, ODBC_CONFIG_SYS_DSN));
static_assert(Same(InstallerRequest::RemoveSysDsn, ODBC_REMOVE_SYS_DSN));

static_assert(Same(InstallerErrorCode::GeneralErr, ODBC_ERROR_GENERAL_ERR));
static_assert(Same(InstallerErrorCode::InvalidRequestType, ODBC_ERROR_INVALID_REQUEST_TYPE));
static_assert(Same(InstallerErrorCode::InvalidName, ODBC_ERROR_INVALID_NAME));
static_assert(Same(InstallerErrorCode::InvalidKeywordValue, ODBC_ERROR_INVALID_KEYWORD_VALUE));
static_assert(Same(InstallerErrorCode::InvalidDsn, ODBC_ERROR_INVALID_DSN));
static_assert(Same(InstallerErrorCode::RequestFailed, ODBC_ERROR_REQUEST_FAILED));
static_assert(Same(InstallerErrorCode::UserCanceled, ODBC_ERROR_USER_CANCELED));
static_assert(Same(InstallerErrorCode::WritingSysinfoFailed, ODBC_ERROR_WRITING_SYSINFO_FAILED));
static_assert(Same(InstallerErrorCode::RemoveDsnFailed, ODBC_ERROR_REMOVE_DSN_FAILED));

}  // namespace

// Each string in the list ends with a NUL, and one more NUL closes the list. Both are pushed
// explicitly and count in the size: "abc" gives 9 bytes, 7 for "DSN=abc" and 2 NULs. Pass it on
// with c_str(); a copy made from that pointer as a C string would lose the closing NUL.
std::string DsnAttributeList(const std::string& name) {
    std::string list = "DSN=" + name;
    list.push_back('\0');
    list.push_back('\0');
    return list;
}

}  // namespace velmar

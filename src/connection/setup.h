// Opening the database connection and settling its character set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "connection/database.h"
#include "connection/server_kind.h"
#include "utils/secret.h"

namespace velmar {

enum class CharsetChoice { Auto, Cp1250, Utf8 };

// Whom a login is for and how, without the password: what a report and a
// remedy may know of it.
struct LoginTarget {
    std::string dsn;
    std::string user;
    ServerKind serverKind = MYSQL4;
    CharsetChoice charset = CharsetChoice::Auto;
};

struct LoginRequest : LoginTarget {
    Secret password;
};

// Which character set the connection was switched to. Both false only for
// MySQL when detection found neither.
struct CodePageFlags {
    bool UseCp1250 = false;
    bool UseUtf8 = false;
};

// Shows a warning to the user (Windows-1250 text); the procedure goes on.
using WarningCallback = std::function<void(const std::string& text)>;

// The warning when the server the driver reports is certainly of another kind
// than the chosen one; nothing when it is the chosen kind or unknown.
std::optional<std::string> ServerKindMismatch(ServerKind chosen, std::string_view dbmsName);

// The warning when the login went in clear to another machine: the session is
// not encrypted and the data source's host is not this machine by its name.
std::optional<std::string> PlainRemoteLogin(const ConnectionFacts& facts);

// Closes the connection, clears the flags, opens the data source, warns when
// the server is not of the chosen kind (before anything is sent) and, for
// MySQL, switches or detects the character set, reads the session's facts and
// warns when the login went in clear to another machine: the login, within the login's
// deadline, as one job (connection/calls.h). Throws DbError with the driver's
// message; the flags then stay as they were set so far. The request's
// password is handed on, not kept: the caller's copy is its own.
void ConnectDatabase(Connection& connection, LoginRequest request, CodePageFlags& flags,
                     const WarningCallback& warn);

// Asks a MySQL server for its character sets; cp1250 wins over utf8.
void DetectCodePage(Connection& connection, CodePageFlags& flags, const WarningCallback& warn);

}  // namespace velmar

// What the login's last statement asks the server, and what the data source's
// settings say of where it leads and what the driver checks there. SQL text
// and its reading, without a driver: the session runs them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/database.h"
#include "connection/server_kind.h"

namespace velmar {

// The statements that ask a server of `kind` for the session's character set,
// the server's own version and the session's encryption, in one round trip:
// the first one, then the ones to try when a server refuses it (an older
// server, another product of the kind); none for an unknown kind.
std::vector<std::string> SessionFactsStatements(ServerKind kind);

// Reads the answer of one of those statements into `facts`' charset,
// serverVersion and security.encryption/protocol/cipher.
void ReadSessionFactsRow(ServerKind kind, const std::vector<Field>& row, ConnectionFacts& facts);

// A data source's setting by its key (any case); empty when not set.
using SourceSetting = std::function<std::string(std::string_view key)>;

// What the settings of a source for a server of `kind` say: the host they
// name and whether the driver checks the server's certificate.
struct SourceSecurity {
    std::string host;
    bool verifies = false;
};
SourceSecurity SourceSecurityOf(ServerKind kind, const SourceSetting& setting);

// The settings keys SourceSecurityOf reads, for a connection string.
std::optional<std::string> SecuritySettingOfConnectionString(std::string_view connectionString,
                                                             std::string_view key);

// The value of `key` among the `key=value` words of psqlODBC's pqopt.
std::string PqoptSetting(std::string_view pqopt, std::string_view key);

// Whether `host`, as a data source names it, is this machine by its name:
// empty (the driver's default), a loopback name or address, a local socket.
// Names are not resolved: a login never waits for a name service.
bool IsLocalHost(std::string_view host);

}  // namespace velmar

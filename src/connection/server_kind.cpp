/*
 * Finds the kind of server by looking for a product name anywhere in the driver's DBMS name,
 * whatever its case, and gives each kind its display name. An unrecognised name becomes UNKNOWN,
 * which the comparison never reports as a mismatch.
 */
#include "connection/server_kind.h"

#include "utils/text.h"

namespace velmar {

ServerKind ServerKindOfDbms(std::string_view dbmsName) {
    const std::string name = AsciiUpper(dbmsName);
    if (name.find("MARIADB") != std::string::npos || name.find("MYSQL") != std::string::npos)
        return MYSQL4;
    if (name.find("POSTGRESQL") != std::string::npos) return PGSQL8;
    // Matches inside "Microsoft SQL Server" as well.
    if (name.find("SQL SERVER") != std::string::npos) return MSSQL7;
    return UNKNOWN;
}

bool IsOtherServerKind(ServerKind chosen, std::string_view dbmsName) {
    const ServerKind actual = ServerKindOfDbms(dbmsName);
    return chosen != UNKNOWN && actual != UNKNOWN && actual != chosen;
}

std::string_view ServerKindName(ServerKind kind) {
    switch (kind) {
        case MSSQL7:
            return "MS SQL Server";
        case PGSQL8:
            return "PostgreSQL";
        case MYSQL4:
            return "MySQL";
        case UNKNOWN:
            break;
    }
    return {};
}

}  // namespace velmar

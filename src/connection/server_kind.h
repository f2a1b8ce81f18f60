#pragma once

#include <cstdint>
#include <string_view>

namespace velmar {

// The kind of database server; it selects the SQL dialect and the escaping of
// string literals.
enum ServerKind : std::uint8_t { UNKNOWN = 0, MSSQL7 = 1, PGSQL8 = 2, MYSQL4 = 3 };

// The kind of the server a driver names in SQL_DBMS_NAME ("MariaDB",
// "PostgreSQL", "Microsoft SQL Server"); UNKNOWN for any other name.
ServerKind ServerKindOfDbms(std::string_view dbmsName);

// Whether the server a driver names is certainly of another kind than the
// chosen one: both known, and not the same.
bool IsOtherServerKind(ServerKind chosen, std::string_view dbmsName);

// A kind as the login page offers it: "MySQL", "MS SQL Server", "PostgreSQL".
std::string_view ServerKindName(ServerKind kind);

}  // namespace velmar

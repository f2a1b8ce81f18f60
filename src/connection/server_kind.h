#pragma once

#include <cstdint>

namespace velmar {

// The kind of database server; it selects the SQL dialect and the escaping of
// string literals.
enum ServerKind : std::uint8_t { UNKNOWN = 0, MSSQL7 = 1, PGSQL8 = 2, MYSQL4 = 3 };

}  // namespace velmar

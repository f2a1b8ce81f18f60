// The keys a new data source starts with, per driver, each with a short Czech
// explanation: what the drivers of Velmar 4's three database servers need.
#pragma once

#include <string>
#include <vector>

#include "odbcconfig/dsnstore.h"

namespace velmar {

enum class DriverFamily { Unknown, MariaDb, PostgreSql, FreeTds };

// Guesses the family from the registered name and the library.
DriverFamily FamilyOfDriver(const std::string& name, const std::string& library = {});

// The keys and values a new data source of the family starts with.
std::vector<DsnAttribute> TemplateAttributes(DriverFamily family);

// What a key means to the family's driver (UTF-8), or "" when we do not know.
std::string KeyExplanation(DriverFamily family, const std::string& key);

}  // namespace velmar

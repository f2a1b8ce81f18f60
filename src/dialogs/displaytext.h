// The one rule for every text a window shows.
#pragma once

#include <QString>
#include <string_view>

#include "utils/secret.h"

namespace velmar {

// A text of the system (Windows-1250) or of the platform (UTF-8: a name, a
// path, a driver's message) as a person reads it; CR LF line breaks become
// plain line breaks.
QString DisplayText(std::string_view text);

// A typed password in the platform's encoding (UTF-8), with no unwiped copy
// of it left on the way.
Secret TypedSecret(const QString& text);

}  // namespace velmar

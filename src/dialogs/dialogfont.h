#pragma once

#include <QFont>

namespace velmar {

// The dialogs' font: "MS Sans Serif" at 13 pixels, which Linux lacks, so the family list
// falls back to a common sans-serif face of similar weight.
QFont DialogFont();

}  // namespace velmar

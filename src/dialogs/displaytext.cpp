#include "dialogs/displaytext.h"

#include "utils/cp1250.h"

namespace velmar {

QString DisplayText(std::string_view text) {
    return QString::fromStdString(TextAsShown(text));
}

}  // namespace velmar

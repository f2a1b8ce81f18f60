#include "dialogs/displaytext.h"

#include "utils/cp1250.h"

namespace velmar {

QString DisplayText(std::string_view text) {
    QString shown = QString::fromStdString(TextForDisplay(text));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace velmar

#include "dialogs/displaytext.h"

#include "utils/cp1250.h"

QString DisplayText(std::string_view text) {
    QString shown = QString::fromStdString(velmar::TextForDisplay(text));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

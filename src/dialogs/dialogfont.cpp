/*
 * Builds a new font on each call from families listed in order of preference.
 */
#include "dialogs/dialogfont.h"

#include <QStringList>

namespace velmar {

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans")});
    // Guides the fallback when no listed family matches.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    return font;
}

}  // namespace velmar

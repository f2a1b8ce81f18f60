/*
 * Converts byte strings to Qt text for display, and typed Qt text to a secret.
 */
#include "dialogs/displaytext.h"

#include <QByteArray>

#include "platform/platform.h"
#include "utils/cp1250.h"

namespace velmar {

QString DisplayText(std::string_view text) {
    return QString::fromStdString(TextAsShown(text));
}

Secret TypedSecret(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    Secret secret;
    secret.Append(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    // This temporary array holds the password too, so it is overwritten before it is freed.
    platform::Wipe(utf8.data(), static_cast<size_t>(utf8.size()));
    return secret;
}

}  // namespace velmar

#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// Saves a picture for a person to look at when VELMAR_SCREENSHOTS names a directory.
inline void Screenshot(const QImage& image, const char* name) {
    const QString dir = qEnvironmentVariable("VELMAR_SCREENSHOTS");
    if (!dir.isEmpty()) image.save(dir + QStringLiteral("/%1.png").arg(QLatin1String(name)));
}

inline void Screenshot(QWidget* widget, const char* name) {
    if (qEnvironmentVariableIsSet("VELMAR_SCREENSHOTS")) Screenshot(widget->grab().toImage(), name);
}

#include "dialogs/programresources.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>
#include <QWidget>
#include <QtPlugin>
#include <clocale>
#include <functional>
#include <utility>

// PNG pictures go straight to Qt's PNG reader (pngreader.cpp).
Q_IMPORT_PLUGIN(TPngReaderPlugin)

// The resources live in a static library: nothing references their registration code, so the
// linker would drop it unless it is called explicitly. Q_INIT_RESOURCE must be used outside
// any namespace.
static void RegisterVelmarResources() {
    Q_INIT_RESOURCE(velmar);
}

namespace velmar {

namespace {

void EnsureRegistered() {
    static const bool registered = [] {
        RegisterVelmarResources();
        return true;
    }();
    (void)registered;
}

// Stands in for an icon built from files until a picture of it is wanted. A QIcon decodes
// every file it is given at once, and most of the program's pictures are not on the first
// page (the window icon is not painted by the window at all). Every answer is the built
// icon's own.
class TLazyIconEngine final : public QIconEngine {
  public:
    TLazyIconEngine(std::function<QIcon()> build, bool present)
        : build_(std::move(build)), present_(present) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // As QIcon's own engine paints: a picture at the device's pixel ratio, drawn into rect.
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // At ratio 1 QIcon asks its engine for exactly this.
        return Icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        if (!(scale > 1.0)) return pixmap(size, mode, state);
        // `size` is the size in device-independent pixels times `scale`, rounded; dividing and
        // rounding gets that size back, and QIcon multiplies it to the same `size` again.
        const QSize independent(qRound(size.width() / scale), qRound(size.height() / scale));
        return Icon().pixmap(independent, scale, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!(qApp->devicePixelRatio() > 1.0)) return Icon().actualSize(size, mode, state);
        // Above ratio 1 QIcon scales the size first; the built icon's engine answers with the
        // size of the picture it hands out for `size`.
        return Icon().pixmap(size, 1.0, mode, state).size();
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }

    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        Icon().addPixmap(pixmap, mode, state);
    }

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override {
        Icon().addFile(fileName, size, mode, state);
    }

    // Without building: an icon of files that exist is not null.
    bool isNull() override { return built_ ? icon_.isNull() : !present_; }

    QString key() const override { return QStringLiteral("TLazyIconEngine"); }
    QIconEngine* clone() const override { return new TLazyIconEngine(*this); }

  private:
    QIcon& Icon() {
        if (!built_) {
            icon_ = build_();
            built_ = true;
        }
        return icon_;
    }

    std::function<QIcon()> build_;
    bool present_;
    bool built_ = false;
    QIcon icon_;
};

QIcon LazyIcon(std::function<QIcon()> build, bool present) {
    return QIcon(new TLazyIconEngine(std::move(build), present));
}

}  // namespace

void InitProgramResources() {
    EnsureRegistered();
    QApplication::setWindowIcon(ProgramIcon());
}

void StartQtProgram() {
    std::setlocale(LC_NUMERIC, "C");
    InitProgramResources();
    // Qt's own texts (a file dialog's "Look in", "Save", "Cancel") in Czech,
    // as the program's are; without the translation they stay English.
    auto* qt = new QTranslator(qApp);
    if (qt->load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

QIcon ProgramIcon() {
    EnsureRegistered();
    // One icon for every window: its pictures are decoded once, when first wanted. Never
    // destroyed: pictures must not outlive the application object.
    static const QIcon* const icon = new QIcon(LazyIcon(
        [] {
            QIcon built;
            for (int size : {16, 24, 32, 48, 64, 128, 256}) {
                built.addFile(QStringLiteral(":/velmar/mainicon/mainicon-%1.png").arg(size),
                              QSize(size, size));
            }
            return built;
        },
        true));
    return *icon;
}

void ApplyProgramIcon(QWidget* window) {
    if (window) window->setWindowIcon(ProgramIcon());
}

QIcon ButtonPicture(const QString& name) {
    EnsureRegistered();
    const QString file = QStringLiteral(":/velmar/buttons/%1.png").arg(name);
    // QIcon picks up the "@2x" file next to the named one by itself.
    return LazyIcon([file] { return QIcon(file); }, QFile::exists(file));
}

void ApplyButtonPictures(QWidget* root) {
    for (auto* button : root->findChildren<QPushButton*>()) {
        if (button->property("cancel").toBool()) {
            // One icon for every cancel button: the style decodes its pictures for every icon
            // it makes. Never destroyed, like the program icon.
            static const QIcon* const cancel =
                new QIcon(root->style()->standardIcon(QStyle::SP_DialogCancelButton));
            button->setIcon(*cancel);
        } else if (const QString picture = button->property("picture").toString();
                   !picture.isEmpty()) {
            button->setIcon(ButtonPicture(picture));
        }
    }
}

QList<QPixmap> ClockFrames() {
    EnsureRegistered();
    QList<QPixmap> frames;
    for (int i = 1; i <= 4; ++i) {
        frames.append(QPixmap(QStringLiteral(":/velmar/avihodiny/frame%1.png").arg(i)));
    }
    return frames;
}

}  // namespace velmar

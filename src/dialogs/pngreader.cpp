// A reader for PNG files that claims the "png" suffix, so that Qt hands PNG pictures (the
// program's and the style's own) straight to its built-in PNG reader. Without a plugin for the
// suffix, Qt loads every image format plugin there is (GIF, ICO, JPEG with libjpeg) to ask
// each whether it wants the file before it tries its built-in reader. The pictures are decoded
// by that same built-in reader either way.
#define QT_STATICPLUGIN

#include <QColor>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace velmar {

namespace {

// Set while a reader of ours runs Qt's reader, which would otherwise pick this plugin again.
thread_local bool tl_delegating = false;

struct TDelegating {
    TDelegating() : previous(tl_delegating) { tl_delegating = true; }
    ~TDelegating() { tl_delegating = previous; }
    bool previous;
};

bool StartsAsPng(QIODevice* device) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return device && device->isOpen() && device->isReadable() && device->peek(8) == signature;
}

// Passes every call on to Qt's built-in PNG reader on the same device; options the caller
// sets reach it as they would have directly.
class TPngHandler final : public QImageIOHandler {
  public:
    bool canRead() const override {
        if (!StartsAsPng(device())) return false;
        setFormat("png");
        return true;
    }

    bool read(QImage* image) override {
        TDelegating delegating;
        QImage read = Reader().read();
        if (read.isNull()) return false;
        *image = std::move(read);
        return true;
    }

    bool supportsOption(ImageOption option) const override {
        TDelegating delegating;
        return Reader().supportsOption(option);
    }

    QVariant option(ImageOption option) const override {
        TDelegating delegating;
        QImageReader& reader = Reader();
        switch (option) {
            case Size:
                return reader.size();
            case ImageFormat:
                return int(reader.imageFormat());
            case ImageTransformation:
                return int(reader.transformation());
            case ScaledSize:
                return reader.scaledSize();
            case ClipRect:
                return reader.clipRect();
            case ScaledClipRect:
                return reader.scaledClipRect();
            case Quality:
                return reader.quality();
            case BackgroundColor:
                return reader.backgroundColor();
            case Description: {
                QString description;
                for (const QString& key : reader.textKeys())
                    description +=
                        key + QStringLiteral(": ") + reader.text(key) + QStringLiteral("\n\n");
                return description;
            }
            default:
                return {};
        }
    }

    void setOption(ImageOption option, const QVariant& value) override {
        TDelegating delegating;
        QImageReader& reader = Reader();
        switch (option) {
            case ScaledSize:
                reader.setScaledSize(value.toSize());
                break;
            case ClipRect:
                reader.setClipRect(value.toRect());
                break;
            case ScaledClipRect:
                reader.setScaledClipRect(value.toRect());
                break;
            case Quality:
                reader.setQuality(value.toInt());
                break;
            case BackgroundColor:
                reader.setBackgroundColor(value.value<QColor>());
                break;
            default:
                break;
        }
    }

  private:
    // Made on first use, not while Qt is still choosing the handler.
    QImageReader& Reader() const {
        if (!reader_) {
            reader_ = std::make_unique<QImageReader>(device(), QByteArrayLiteral("png"));
            reader_->setAutoDetectImageFormat(false);
            // The caller turns the picture by the option above, as for any reader.
            reader_->setAutoTransform(false);
        }
        return *reader_;
    }

    mutable std::unique_ptr<QImageReader> reader_;
};

}  // namespace

class TPngReaderPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pngreader.json")

  public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (tl_delegating || (!format.isEmpty() && format != "png")) return {};
        // Anything that is not a PNG goes the usual way.
        return StartsAsPng(device) ? CanRead : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        auto* handler = new TPngHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArrayLiteral("png") : format);
        return handler;
    }
};

}  // namespace velmar

#include "pngreader.moc"

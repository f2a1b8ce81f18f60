// Preloaded into a Qt Widgets program (LD_PRELOAD): ends the program as soon
// as its first window has been painted, so that an outside clock measures
// start to first paint and the kernel reports the peak memory up to then. The
// same library serves the wizard and the reference program alike.
//
// BENCH_FIRSTPAINT_REPORT=FILE: writes "WxH KiB" there, the window's size and
// the peak resident memory of the program (VmHWM: unlike the parent's
// rusage, it does not count what the process held before its exec).
// BENCH_FIRSTPAINT_SMAPS=FILE: copies /proc/self/smaps there, to see where
// the memory went.
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            seen_ = true;
            const QSize size = static_cast<QWidget*>(object)->size();
            // The whole window is painted and flushed before the queued call runs.
            QTimer::singleShot(0, [size] {
                if (const char* path = std::getenv("BENCH_FIRSTPAINT_REPORT")) {
                    std::ifstream status("/proc/self/status");
                    std::string line, hwm = "0";
                    while (std::getline(status, line))
                        if (line.rfind("VmHWM:", 0) == 0) hwm = line.substr(6);
                    std::ofstream(path)
                        << size.width() << 'x' << size.height() << ' ' << std::stoul(hwm) << '\n';
                }
                if (const char* path = std::getenv("BENCH_FIRSTPAINT_SMAPS")) {
                    std::ifstream in("/proc/self/smaps");
                    std::ofstream(path) << in.rdbuf();
                }
                _exit(0);
            });
        }
        return false;
    }

  private:
    bool seen_ = false;
};

void Install() {
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)

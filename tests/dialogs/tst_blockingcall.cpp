// RunBlocking: the blocking call runs on a helper thread, its result and exceptions come back,
// and the wait dialog's clock keeps moving meanwhile.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "dialogs/blockingcall.h"
#include "dialogs/clockanimation.h"
#include "dialogs/programresources.h"
#include "dialogs/waitdialog.h"
#include "screenshot.h"
#include "support/qt_test_main.h"

using namespace velmar;

namespace {

struct DriverError : std::runtime_error {
    DriverError(const char* message, int code) : std::runtime_error(message), code(code) {}
    int code;
};

}  // namespace

class TestBlockingCall : public QObject {
    Q_OBJECT
  private slots:
    void returnsTheResult();
    void runsOnAHelperThread();
    void rethrowsOnTheCallingThread();
    void clockMovesDuringTheCall();
};

void TestBlockingCall::returnsTheResult() {
    QCOMPARE(RunBlocking([] { return 42; }), 42);
    QCOMPARE(RunBlocking([] { return std::string("Připojeno"); }), std::string("Připojeno"));
    // A move-only call, as an ODBC handle owner would be.
    auto owned = std::make_unique<int>(7);
    QCOMPARE(RunBlocking([p = std::move(owned)] { return *p * 2; }), 14);
}

void TestBlockingCall::runsOnAHelperThread() {
    std::thread::id callThread;
    RunBlocking([&] { callThread = std::this_thread::get_id(); });
    QVERIFY(callThread != std::thread::id());
    QVERIFY(callThread != std::this_thread::get_id());
}

void TestBlockingCall::rethrowsOnTheCallingThread() {
    try {
        RunBlocking([]() -> int { throw DriverError("[unixODBC] Přihlášení selhalo", 28000); });
        QFAIL("no exception");
    } catch (const DriverError& e) {
        QCOMPARE(e.code, 28000);
        QCOMPARE(e.what(), "[unixODBC] Přihlášení selhalo");
    }
    // The helper is gone and the next call works as before.
    QCOMPARE(RunBlocking([] { return 1; }), 1);
}

void TestBlockingCall::clockMovesDuringTheCall() {
    ShowWait(QStringLiteral("Připojuji se k databázi"));
    TDlgCekej* dialog = TDlgCekej::Instance();

    // Two pictures about a second apart, taken on this thread while the call still blocks;
    // the second one waits for a frame that differs from the first (4 frames loop in 0.5 s).
    std::atomic<bool> callRunning = false;
    QElapsedTimer clock;
    QImage first, second;
    int firstFrame = -1;
    qint64 firstAt = 0, secondAt = 0;
    bool grabbedWhileRunning = true;
    QObject::connect(dialog->clock(), &TClockAnimation::frameChanged, dialog, [&](int frame) {
        const qint64 now = clock.elapsed();
        if (first.isNull() && now >= 150) {
            first = dialog->grab().toImage();
            firstFrame = frame;
            firstAt = now;
            grabbedWhileRunning &= callRunning;
        } else if (!first.isNull() && second.isNull() && now - firstAt >= 1000 &&
                   frame != firstFrame) {
            second = dialog->grab().toImage();
            secondAt = now;
            grabbedWhileRunning &= callRunning;
        }
    });

    clock.start();
    RunBlocking([&] {
        callRunning = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        callRunning = false;
    });
    HideWait();

    QVERIFY2(!first.isNull() && !second.isNull(), "the clock stood still during the call");
    QVERIFY(grabbedWhileRunning);
    QVERIFY(secondAt - firstAt >= 1000);
    QVERIFY(first != second);

    Screenshot(first, "blocked-1");
    Screenshot(second, "blocked-2");
}

VELMAR_QTEST_MAIN(TestBlockingCall)

#include "tst_blockingcall.moc"

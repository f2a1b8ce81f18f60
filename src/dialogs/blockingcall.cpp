#include "dialogs/blockingcall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <thread>

#include "dialogs/inputguard.h"

namespace velmar {

namespace blockingcall_detail {

void RunOnHelperThread(const std::function<void()>& job) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // No clicks or keys meanwhile, but a close request gets through.
    const TWaitScope waiting;
    QEventLoop loop;
    std::thread helper([&] {
        job();
        // Queued into the GUI thread: safe even if the loop has not started yet.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Ends early when the program quits; the job, whose calls have
    // deadlines of their own, is still waited for.
    loop.exec();
    helper.join();
}

}  // namespace blockingcall_detail

}  // namespace velmar

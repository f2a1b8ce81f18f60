#include "dialogs/blockingcall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <thread>

namespace velmar {

namespace blockingcall_detail {

void RunOnHelperThread(const std::function<void()>& job) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    QEventLoop loop;
    std::thread helper([&] {
        job();
        // Queued into the GUI thread: safe even if the loop has not started yet.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    helper.join();
}

}  // namespace blockingcall_detail

}  // namespace velmar

/*
 * Passes a callable to the context's thread and blocks the caller until it has run. One mutex
 * guards the shut flag and each request's progress flags: Call waits on them, Run and Shut change
 * them and wake the waiters. The request is shared with the queued event, so it still exists when
 * that event arrives after the caller gave up.
 */
#include "wizard/guithreadgate.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <memory>

#include "connection/database.h"

namespace velmar {

struct TGuiThreadGate::Request {
    const std::function<void()>* call = nullptr;  // valid while the runner waits
    bool started = false;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
};

TGuiThreadGate::TGuiThreadGate(QObject* context) : context_(context) {}

void TGuiThreadGate::Call(const std::function<void()>& call) {
    if (QThread::currentThread() == context_->thread()) {
        if (IsShut()) throw EAbort();
        call();
        return;
    }
    auto request = std::make_shared<Request>();
    request->call = &call;
    std::unique_lock lock(mutex_);
    if (shut_) throw EAbort();
    QMetaObject::invokeMethod(
        context_, [this, request] { Run(*request); }, Qt::QueuedConnection);
    // Shutting releases only a request that has not started. A started one still uses the caller's
    // `call` by pointer, so the caller must stay until it is done.
    done_.wait(lock, [&] { return request->done || (shut_ && !request->started); });
    if (!request->done) {
        request->abandoned = true;
        throw EAbort();
    }
    if (request->error) std::rethrow_exception(request->error);
}

void TGuiThreadGate::Run(Request& request) {
    {
        std::lock_guard lock(mutex_);
        if (shut_ || request.abandoned) return;
        request.started = true;
    }
    // Runs without the mutex, so the call may itself use IsShut or Shut.
    try {
        (*request.call)();
    } catch (...) {
        request.error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        request.done = true;
    }
    done_.notify_all();
}

void TGuiThreadGate::Shut() {
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    done_.notify_all();
}

bool TGuiThreadGate::IsShut() const {
    std::lock_guard lock(mutex_);
    return shut_;
}

}  // namespace velmar

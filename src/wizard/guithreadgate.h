// The runner's way into the GUI thread: each call is queued into the Qt event
// loop and the runner waits until it has run. Once the window starts to close
// the gate shuts: waiting and later calls give up with EAbort and no call
// runs any more, so the GUI thread can join the runner without deadlock.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

namespace velmar {

class TGuiThreadGate {
  public:
    // `context` lives in the GUI thread and outlives every call that is let
    // through; queued calls die with it.
    explicit TGuiThreadGate(QObject* context);
    TGuiThreadGate(const TGuiThreadGate&) = delete;
    TGuiThreadGate& operator=(const TGuiThreadGate&) = delete;

    // The runner's Synchronizer: runs `call` on the GUI thread and waits;
    // rethrows what the call threw. Throws EAbort when the gate is shut.
    void Call(const std::function<void()>& call);

    // Refuses every call from now on and releases a waiting runner. A call
    // that is already running on the GUI thread finishes first.
    void Shut();
    bool IsShut() const;

  private:
    struct Request;
    void Run(Request& request);

    QObject* context_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool shut_ = false;
};

}  // namespace velmar

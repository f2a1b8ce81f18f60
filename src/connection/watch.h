// The watch over one connection's operations (connection/calls.h).
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/calls.h"

namespace velmar {

namespace calls_detail {
struct WatchState;
}  // namespace calls_detail

// Shared by its connection's session, the watchdog and a cancel under way.
class Watch {
  public:
    // `interrupted` is the connection's, set for good by Cancel(); `release`
    // disconnects and frees the connection's handles on a thread that was
    // given up, once the driver has let it go.
    Watch(std::shared_ptr<std::atomic<bool>> interrupted, std::function<void()> release);
    // The connection has let go of its handles, or leaves them to whoever
    // still holds them: a cancel still under way frees what it went through.
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // While set, an operation that has waited kStopPatience is given up once
    // `stopWanted` says so (asked on the watchdog's thread). Empty: none.
    void SetStopCheck(std::function<bool()> stopWanted);

    // One operation on the calling thread, a job's; `seconds` is what its
    // deadline gives. Waits for a cancel of the previous operation first,
    // within the deadline. Throws when the connection is lost, interrupted
    // (but for a Close) or, for a Connect, full.
    void Begin(CallClock::time_point deadline, OpKind kind, int seconds);
    // Ends it: throws `failure` or what a cancel made of it. Never returns
    // when the operation was given up.
    void End(std::exception_ptr failure);

    // A driver call inside the operation. `cancel` cancels it from another
    // thread (Statement only; may be empty). Throws, without calling, when
    // the operation is being given up (but for a Release); never returns
    // when it was.
    template <class F>
    auto Call(DriverCall what, const std::function<void()>& cancel, F&& call) {
        Enter(what, cancel);
        const struct Left {
            Watch& watch;
            ~Left() { watch.Leave(); }
        } left{*this};
        return call();
    }

    // A statement came back failed after its cancel: it was not carried out.
    void CancelConfirmed();

    // The connection was given up; later operations fail with LostMessage.
    bool Lost() const;
    std::string LostMessage() const;
    // Whether the operation under way is being given up: a failure it meets
    // now is the reason's, not to be taken for one of its own.
    bool GivingUp() const;
    // Whether a cancel of an earlier call is still inside the driver: the
    // handles it went through are not to be touched.
    bool CancelUnderWay() const;
    // The connection lets go of its handles: a cancel that returns from now
    // on frees what it holds itself.
    void Close();

  private:
    void BeginLocked(CallClock::time_point deadline, OpKind kind, int seconds,
                     std::vector<std::function<void()>>& cancels);
    void Enter(DriverCall what, const std::function<void()>& cancel);
    void Leave();

    std::shared_ptr<calls_detail::WatchState> state_;
};

}  // namespace velmar

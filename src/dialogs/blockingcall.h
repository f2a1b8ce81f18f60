#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace velmar {

namespace blockingcall_detail {
// Runs `job` on a helper thread; meanwhile the calling (GUI) thread runs a local event loop
// that handles timers and painting but leaves user input queued until the job is done.
void RunOnHelperThread(const std::function<void()>& job);
}  // namespace blockingcall_detail

// Runs a call that blocks (an ODBC connect, a long statement) without freezing the window:
// the call runs on a helper thread while the GUI thread keeps the wait dialog's clock moving
// and repaints, but takes no clicks or key presses; a close request from the window system
// still reaches its window (dialogs/inputguard.h). Returns what the call returns; an exception
// it throws is thrown again here. Call it from the GUI thread only; the call must not touch
// widgets.
template <class F>
std::invoke_result_t<std::decay_t<F>&> RunBlocking(F&& call) {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    std::packaged_task<Result()> task(std::forward<F>(call));
    std::future<Result> result = task.get_future();
    blockingcall_detail::RunOnHelperThread([&task] { task(); });
    return result.get();
}

}  // namespace velmar

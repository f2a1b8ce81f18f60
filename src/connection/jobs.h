// Jobs: the threads that make a connection's calls (connection/calls.h).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmar {

namespace calls_detail {
struct JobState;
}  // namespace calls_detail

// A thread that makes a connection's calls, and that its owner can give up.
class Job {
  public:
    // Runs `body` on a thread of its own.
    explicit Job(std::function<void()> body);
    // Waits for the job to end; a given-up job's thread is left to park.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Until `body` has returned, or the job was given up.
    void Wait();
    bool GivenUp() const;
    // After Wait: what `body` threw, or the failure that gave the job up;
    // null when it returned.
    std::exception_ptr Error() const;

    // Whether the calling thread is a job's.
    static bool OnJobThread();
    // Runs `body` as a job of its own and waits for it; rethrows its error.
    static void Run(std::function<void()> body);

  private:
    std::shared_ptr<calls_detail::JobState> state_;
};

// Runs `body` on a job's thread and gives back what it returns: at once on
// this thread when it is a job's, else as a job of its own that this thread
// waits for. `body` must hold copies of what it uses, not references into
// the caller: a job given up may still be inside the driver with them when
// the caller is long gone. A secret it holds it hands on by moving it.
template <class F>
std::invoke_result_t<F&> OnJob(F body) {
    using Result = std::invoke_result_t<F&>;
    if (Job::OnJobThread()) return body();
    if constexpr (std::is_void_v<Result>) {
        Job::Run(std::move(body));
    } else {
        // The result goes to this caller's frame only once the job has
        // ended, and the job ends for its owner before a given-up thread
        // could write it.
        auto result = std::make_shared<Result>();
        Job::Run([result, body = std::move(body)]() mutable { *result = body(); });
        return std::move(*result);
    }
}

}  // namespace velmar

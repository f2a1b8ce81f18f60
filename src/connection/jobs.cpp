// Jobs and the threads that run them.
#include "connection/jobs.h"

#include <algorithm>
#include <thread>

#include "connection/calls_state.h"

namespace velmar {

namespace calls_detail {
namespace {

// How long a job thread waits for the next job before it ends.
constexpr std::chrono::seconds kJobThreadKept{5};

void ServeJobs(JobThread* self) {
    Calls& c = TheCalls();
    Lock lock(VELMAR_CALLS_LOCK);
    for (;;) {
        std::shared_ptr<JobState> job = std::move(self->job);
        std::function<void()> body = std::move(self->body);
        lock.Unlock();
        ThisJob() = job;
        std::exception_ptr error;
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
        // What the body holds goes before the job counts as ended.
        body = nullptr;
        ThisJob().reset();
        lock.Relock();
        // Handed over, not shared: whoever reads the error also frees it. A
        // job given up keeps the error its caller was told.
        if (!job->givenUp) job->error = std::move(error);
        job->ended = true;
        job.reset();
        c.idleJobThreads.push_back(self);
        // Told once the lock is free: woken under it, the owner would only
        // find it held and sleep again.
        lock.Unlock();
        c.changed.notify_all();
        lock.Relock();
        const auto until = CallClock::now() + kJobThreadKept;
        while (!self->job)
            if (!lock.WaitUntil(self->wake, until) && !self->job) {
                std::erase(c.idleJobThreads, self);
                lock.Unlock();
                delete self;
                return;
            }
    }
}

}  // namespace
}  // namespace calls_detail

using namespace calls_detail;

Job::Job(std::function<void()> body) : state_(std::make_shared<JobState>()) {
    Calls& c = TheCalls();
    JobThread* idle = nullptr;
    {
        Lock lock(VELMAR_CALLS_LOCK);
        if (!c.idleJobThreads.empty()) {
            idle = c.idleJobThreads.back();
            c.idleJobThreads.pop_back();
            idle->job = state_;
            idle->body = std::move(body);
        }
    }
    // Woken once the lock is free. A thread with a job waiting for it does
    // not end, so it is still there.
    if (idle) {
        idle->wake.notify_one();
        return;
    }
    auto* thread = new JobThread;
    {
        Lock lock(VELMAR_CALLS_LOCK);
        thread->job = state_;
        thread->body = std::move(body);
    }
    try {
        std::thread(ServeJobs, thread).detach();
    } catch (...) {
        delete thread;
        throw;
    }
}

// A job given up leaves its thread parked; any other has ended by now.
Job::~Job() {
    Wait();
}

void Job::Wait() {
    Calls& c = TheCalls();
    Lock lock(VELMAR_CALLS_LOCK);
    while (!state_->ended) lock.Wait(c.changed);
}

bool Job::GivenUp() const {
    Lock lock(VELMAR_CALLS_LOCK);
    return state_->givenUp;
}

std::exception_ptr Job::Error() const {
    Lock lock(VELMAR_CALLS_LOCK);
    return state_->error;
}

bool Job::OnJobThread() {
    return ThisJob() != nullptr;
}

void Job::Run(std::function<void()> body) {
    Job job(std::move(body));
    job.Wait();
    if (auto error = job.Error()) std::rethrow_exception(error);
}

}  // namespace velmar

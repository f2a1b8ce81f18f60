// Stop latency: how many statements the runner still sends after the Stop
// request, and how long it takes from the request to the done event.
//
//   bench_stop DSN USER mysql|pgsql      (password from VELMAR_DB_PASSWORD)
//
// One clean run counts the calls and log texts; then one run per call with the
// request made while that call is under way (as a click during a statement),
// and one run per log text with the request made while the text is shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "autotest/dbtestthread.h"
#include "connection/odbc_connection.h"
#include "connection/setup.h"
#include "login_arguments.h"
#include "observed_connection.h"
#include "utils/cp1250.h"

using namespace velmar;
using namespace velmar::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
    int callsAfter = 0;  // calls begun after the request
    double ms = 0;       // request to done event
    bool stopped = false;
    bool transactionLeftOpen = false;
    int step = 0;  // the step under way at the request
};

class Bench {
  public:
    Bench(Connection& real, const CodePageFlags& flags, ServerKind kind) : observed_(real) {
        runner_.Connection = &observed_;
        runner_.ServerKind = kind;
        runner_.UseCp1250 = flags.UseCp1250;
        runner_.UseUtf8 = flags.UseUtf8;
        observed_.before = [this](Call, const std::string&) {
            ++calls_;
            if (requested_) {
                ++after_;
            } else if (calls_ == stopAtCall_) {
                Request();
            }
        };
        runner_.OnTestMessage = [this](const std::string&, std::int32_t) {
            ++messages_;
            if (!requested_ && messages_ == stopAtMessage_) Request();
        };
        runner_.OnTestDone = [this](bool failed, const std::string& text) {
            doneAt_ = Clock::now();
            failed_ = failed;
            verdict_ = text;
            done_->set_value();
        };
    }

    // A whole run; the request comes at the given call or log text (0: never).
    Outcome Run(int stopAtCall, int stopAtMessage) {
        calls_ = messages_ = after_ = 0;
        stopAtCall_ = stopAtCall;
        stopAtMessage_ = stopAtMessage;
        requested_ = false;
        // Step 1 sets no step number on PostgreSQL: count its texts as step 0.
        runner_.CurrentStep = 0;
        std::promise<void> done;
        done_ = &done;
        runner_.Resume();
        done.get_future().wait();
        Outcome o;
        o.callsAfter = after_;
        o.step = requestStep_;
        o.ms = requested_ ? std::chrono::duration<double, std::milli>(doneAt_ - requestAt_).count()
                          : 0;
        o.stopped = failed_ && verdict_ == W1250("Test byl přerušen.");
        if (!requested_ && failed_) {
            std::fprintf(stderr, "the clean run failed: %s\n", verdict_.c_str());
            std::exit(1);
        }
        // Left for the next run to find, a transaction would change what it does.
        o.transactionLeftOpen = observed_.InTransaction();
        if (o.transactionLeftOpen) observed_.RollbackTrans();
        return o;
    }

    int calls() const { return calls_; }
    int messages() const { return messages_; }

  private:
    void Request() {
        requested_ = true;
        requestStep_ = runner_.CurrentStep;
        requestAt_ = Clock::now();
        runner_.StopRequested = true;
    }

    ObservedConnection observed_;
    TDbTestThread runner_;
    int calls_ = 0, messages_ = 0, after_ = 0;
    int stopAtCall_ = 0, stopAtMessage_ = 0, requestStep_ = 0;
    bool requested_ = false;
    Clock::time_point requestAt_, doneAt_;
    bool failed_ = false;
    std::string verdict_;
    std::promise<void>* done_ = nullptr;
};

void Report(const std::string& label, const std::vector<Outcome>& outcomes) {
    int maxAfter = 0, notStopped = 0, openTx = 0;
    std::vector<int> histogram(4);
    std::map<int, int> maxByStep;
    std::vector<double> ms;
    for (const Outcome& o : outcomes) {
        maxAfter = std::max(maxAfter, o.callsAfter);
        ++histogram[std::min(o.callsAfter, 3)];
        maxByStep[o.step] = std::max(maxByStep[o.step], o.callsAfter);
        if (!o.stopped) ++notStopped;
        if (o.transactionLeftOpen) ++openTx;
        if (o.stopped) ms.push_back(o.ms);
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%s: runs=%zu max_after=%d after0=%d after1=%d after2=%d after3+=%d "
        "latency_ms_median=%.2f latency_ms_max=%.2f not_stopped=%d "
        "transaction_left_open=%d\n",
        label.c_str(), outcomes.size(), maxAfter, histogram[0], histogram[1], histogram[2],
        histogram[3], ms.empty() ? 0 : ms[ms.size() / 2], ms.empty() ? 0 : ms.back(), notStopped,
        openTx);
    std::printf("  most statements after the request, by the step it came in:");
    for (const auto& [step, most] : maxByStep) std::printf(" %d:%d", step, most);
    std::printf("\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto arguments = LoginFromArguments(argc, argv, 0);
    if (!arguments) return 2;
    const LoginRequest& request = *arguments;

    OdbcConnection odbc;
    CodePageFlags flags;
    try {
        ConnectDatabase(odbc, request, flags, {});
    } catch (const DbError& e) {
        std::fprintf(stderr, "connect: %s\n", e.what());
        return 2;
    }

    Bench bench(odbc, flags, request.serverKind);
    bench.Run(0, 0);
    const int calls = bench.calls();
    const int messages = bench.messages();
    std::printf("clean run: %d calls, %d log texts\n", calls, messages);

    std::vector<Outcome> duringCall, duringText;
    for (int k = 1; k <= calls; ++k) duringCall.push_back(bench.Run(k, 0));
    for (int m = 1; m <= messages; ++m) duringText.push_back(bench.Run(0, m));
    Report("request during a statement", duringCall);
    Report("request during a log text", duringText);
    return 0;
}

// Two tests of one database at once, on the real servers: the second ends at
// once with the message that another test runs, and sends nothing on the
// scratch table; the first passes. Overlaps are made on purpose: the first
// run waits at a gate of the late-cancel driver in front of the real one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "../servers/run_support.h"
#include "child_process.h"
#include "connection/calls.h"
#include "network.h"

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSuccess = "Tato databáze splňuje požadavky na instalaci programu Velmar 4.";
// Step 5's first insert: the scratch table is the first run's by then.
constexpr const char* kGate = "INSERT INTO velmar4_test (retezec) VALUES ('Velmar 4')";

// The message of a run that found another one running, up to the holder.
bool SaysAnotherTestRuns(const std::string& text) {
    return text.starts_with("Na této databázi právě běží jiný test programu Velmar 4") &&
           text.ends_with(". Počkejte, až skončí, a spusťte test znovu.");
}

class ConcurrentRuns : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        Net();
        gate_ = ::testing::TempDir() + "/gate_" + GetParam().name;
        log_ = ::testing::TempDir() + "/gate_" + GetParam().name + ".log";
        std::filesystem::remove(gate_);
        std::filesystem::remove(log_);
    }
    void TearDown() override { Open(); }

    void Open() { std::ofstream(gate_) << "open\n"; }
    // Until the late-cancel driver holds a statement at the gate.
    bool Gated(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Slurp(log_).find("gated") == std::string::npos)
            if (Clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(10ms);
        return true;
    }
    // The headless runner in a process of its own, on `dsn`.
    std::unique_ptr<Child> Runner(const std::string& dsn) {
        const Server& s = GetParam();
        const std::vector<std::string> args{"--dsn",     dsn,
                                            "--user",    Env("VELMAR_TEST_USER"),
                                            "--server",  s.kind == MYSQL4 ? "mysql" : "pgsql",
                                            "--charset", "cp1250"};
        const std::vector<std::pair<std::string, std::string>> environment{
            {"VELMAR_DB_PASSWORD", Env("VELMAR_TEST_PASSWORD")},
            {"VELMAR_SHIM_GATE", kGate},
            {"VELMAR_SHIM_GATE_FILE", gate_},
            {"VELMAR_SHIM_LOG", log_}};
        return std::make_unique<Child>(VELMAR_CLI, args, environment);
    }
    // A run in this process on the test servers' own data source.
    RunResult RunDirectly() {
        TDbTestThread runner;
        OdbcConnection conn;
        Prepare(runner, conn, Through(Env(GetParam().directDsn), GetParam()));
        return RunOnce(runner);
    }

    std::string gate_, log_;
};

// The second run, started while the first waits at its gate, ends with the
// message and logs no statement on the scratch table; the first then passes,
// and so does a third after them.
TEST_P(ConcurrentRuns, TheSecondRunIsToldAndTheFirstPasses) {
    const Server& s = GetParam();
    setenv("VELMAR_SHIM_GATE", kGate, 1);
    setenv("VELMAR_SHIM_GATE_FILE", gate_.c_str(), 1);
    setenv("VELMAR_SHIM_LOG", log_.c_str(), 1);
    RunResult first;
    std::thread firstRun([&] {
        TDbTestThread runner;
        OdbcConnection conn;
        Prepare(runner, conn, Through(Dsn("latecancel", s), s));
        first = RunOnce(runner);
    });
    ASSERT_TRUE(Gated(30));
    const RunResult second = RunDirectly();
    Open();
    firstRun.join();
    unsetenv("VELMAR_SHIM_GATE");
    unsetenv("VELMAR_SHIM_GATE_FILE");
    unsetenv("VELMAR_SHIM_LOG");

    EXPECT_TRUE(second.failed);
    EXPECT_TRUE(SaysAnotherTestRuns(second.verdict)) << second.verdict;
    // Who holds it, as the server tells it: the test user, from this machine.
    EXPECT_NE(
        second.verdict.find("(uživatel " + Env("VELMAR_TEST_USER") + " z počítače 127.0.0.1)"),
        std::string::npos)
        << second.verdict;
    for (const LogEntry& entry : second.log)
        EXPECT_EQ(entry.text.find("velmar4_test"), std::string::npos) << entry.text;
    EXPECT_FALSE(first.failed) << first.verdict;
    const RunResult third = RunDirectly();
    EXPECT_FALSE(third.failed) << third.verdict;
}

// A run whose process is killed while it holds the lock leaves none behind:
// the next run, once the server has seen the session end, takes it at once.
TEST_P(ConcurrentRuns, AKilledRunLeavesNoLockBehind) {
    const Server& s = GetParam();
    const auto killed = Runner(Dsn("latecancel", s));
    ASSERT_TRUE(Gated(30)) << killed->Errors();
    kill(killed->Pid(), SIGKILL);
    ASSERT_TRUE(killed->WaitFor(10));
    // The server ends the session as it reads the closed socket.
    std::this_thread::sleep_for(200ms);
    const RunResult next = RunDirectly();
    EXPECT_FALSE(next.failed) << next.verdict;
}

// Runs started together: each passes or is told that another one runs, and
// none ends with the server's error.
TEST_P(ConcurrentRuns, RunsStartedTogetherPassOrAreTold) {
    const Server& s = GetParam();
    Open();  // no gate
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < 4; ++i) runs.push_back(Runner(Env(s.directDsn)));
    int passed = 0, told = 0;
    for (auto& run : runs) {
        std::vector<std::string> lines;
        while (auto line = run->ReadLine(120)) lines.push_back(*line);
        const std::optional<int> status = run->WaitFor(10);
        ASSERT_TRUE(status && WIFEXITED(*status)) << run->Errors();
        ASSERT_FALSE(lines.empty()) << run->Errors();
        if (WEXITSTATUS(*status) == 0 && lines.back() == kSuccess)
            ++passed;
        else if (WEXITSTATUS(*status) == 1 && SaysAnotherTestRuns(lines.back()))
            ++told;
        else
            ADD_FAILURE() << "status " << WEXITSTATUS(*status) << ": " << lines.back();
    }
    std::printf("measured: %s, 4 runs together: %d passed, %d told\n", s.name, passed, told);
    EXPECT_GE(passed, 1);
    EXPECT_EQ(passed + told, 4);
}

INSTANTIATE_TEST_SUITE_P(Servers, ConcurrentRuns, ::testing::Values(kMariaDb, kPostgres),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ExitIfCallsLeftBehind(status);
    return status;
}

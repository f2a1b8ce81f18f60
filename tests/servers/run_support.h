// Helpers for tests that run against the throwaway servers.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "autotest/dbtestthread.h"
#include "connection/odbc_connection.h"
#include "connection/setup.h"
#include "support/expected_log.h"
#include "support/test_env.h"
#include "utils/cp1250.h"

namespace velmar::testing {

struct RunResult {
    std::int32_t startCount = -1;
    std::vector<LogEntry> log;  // texts made readable (UTF-8)
    std::vector<std::string> raw;
    bool failed = false;
    std::string verdict;  // readable
};

// One whole run on the runner's own thread; `onMessage` may act on a text.
inline RunResult RunOnce(TDbTestThread& runner,
                         std::function<void(const std::string&)> onMessage = {}) {
    RunResult result;
    std::promise<void> done;
    runner.OnTestStart = [&](std::int32_t n) { result.startCount = n; };
    runner.OnTestMessage = [&](const std::string& text, std::int32_t step) {
        result.raw.push_back(text);
        result.log.push_back({step, TextForDisplay(text)});
        if (onMessage) onMessage(text);
    };
    runner.OnTestDone = [&](bool failed, const std::string& text) {
        result.failed = failed;
        result.verdict = TextForDisplay(text);
        done.set_value();
    };
    runner.Resume();
    done.get_future().wait();
    return result;
}

inline LoginRequest Login(const char* dsnVariable, ServerKind kind,
                          CharsetChoice charset = CharsetChoice::Auto) {
    return {{Env(dsnVariable), Env("VELMAR_TEST_USER"), kind, charset},
            Env("VELMAR_TEST_PASSWORD")};
}

// Connects and prepares the runner as the window does before a run.
inline void Prepare(TDbTestThread& runner, OdbcConnection& conn, const LoginRequest& login) {
    CodePageFlags flags;
    ConnectDatabase(conn, login, flags, [](const std::string& w) { ADD_FAILURE() << w; });
    runner.Connection = &conn;
    runner.ServerKind = login.serverKind;
    runner.UseCp1250 = flags.UseCp1250;
    runner.UseUtf8 = flags.UseUtf8;
}

#define REQUIRE_TEST_SERVERS() \
    if (!::velmar::testing::HaveTestServers()) FAIL() << "run through scripts/testservers.sh run"

}  // namespace velmar::testing

// velmar4-dbtest-cli: the automatic database test without a display, for
// administrators on servers and for scripts.
//
// It links no Qt: loading Qt Core and ICU took a fifth of a whole run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "autotest/dbtestthread.h"
#include "autotest/remedies.h"
#include "autotest/report.h"
#include "connection/calls.h"
#include "connection/odbc_connection.h"
#include "connection/setup.h"
#include "json.h"
#include "odbcconfig/datasources.h"
#include "options.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "utils/cp1250.h"
#include "utils/secret.h"

using namespace velmar;

namespace {

// The command line's contract with scripts: 1 is kept for a test that ran and did not pass. 2
// covers a bad command line, a failed login, a failed listing and a report that could not be
// written.
enum ExitCode { kPassed = 0, kTestFailed = 1, kUsageOrConnection = 2 };

constexpr char kProgram[] = "velmar4-dbtest-cli";

// Set while a run is under way; the first Ctrl-C then asks it to stop.
std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};
// Counts only the presses that find a stop flag set, and is not reset. OnTestStart reads it to
// renew a stop request that RunOnce has just cleared.
std::atomic<int> g_interrupts{0};

// The first Ctrl-C during a run asks it to stop; any other ends the program.
void OnInterrupt() {
    // Loaded once, so the null check and the store below use the same pointer even if the run ends
    // in between. fetch_add returns the count before the press: the first gets 0 and asks for a
    // stop, the second gets 1 and falls through to the exit.
    std::atomic<bool>* stop = g_stopFlag.load();
    if (stop && g_interrupts.fetch_add(1) == 0) {
        *stop = true;
        return;
    }
    platform::ExitNow(130);
}

// Standard output in one of two forms, JSON events or plain log lines. Each write is flushed at
// once, so that a script reading a pipe sees the progress while the test still runs.
class Output {
  public:
    explicit Output(bool json) : json_(json) {}

    void Event(const nlohmann::json& event) {
        const std::string line = cli::JsonLine(event);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    // One log text as a line, as the wizard shows it.
    void Line(const std::string& text) {
        const std::string line = TextAsShown(text) + '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    bool json() const { return json_; }

  private:
    bool json_;
};

Secret ReadPassword(bool fromStdin) {
    // The variable wins even over --password-stdin, and standard input is then left unread. Set
    // but empty, it still counts as the password, since getenv returns null only for a missing
    // variable.
    if (const char* env = std::getenv("VELMAR_DB_PASSWORD")) return env;
    // Piped input is read without the flag too; --password-stdin makes a difference only when
    // standard input is a terminal.
    if (fromStdin || !platform::StdinIsTerminal()) return platform::ReadLine(stdin);
    return platform::ReadPasswordWithoutEcho("Heslo: ");
}

int ListSources(Output& out) {
    std::vector<DataSourceInfo> sources;
    int status = kPassed;
    try {
        ListDataSources(sources);
    } catch (const DbError& e) {
        // A failure does not end the listing: whatever the vector holds by then is still printed
        // below, and only the exit status tells of the error.
        std::fprintf(stderr, "%s\n", TextForDisplay(e.what()).c_str());
        status = kUsageOrConnection;
    }
    for (const DataSourceInfo& s : sources) {
        const char* scope = s.scope == DsnScope::System ? "system" : "user";
        if (out.json()) {
            out.Event({{"name", WellFormedUtf8(s.name)},
                       {"driver", WellFormedUtf8(s.driver)},
                       {"scope", scope}});
        } else {
            std::printf("%s\t%s\t%s\n", TextForDisplay(s.name).c_str(),
                        TextForDisplay(s.driver).c_str(), scope);
        }
    }
    std::fflush(stdout);
    return status;
}

// Writes the report, when one was asked for; the exit status then.
int Finish(int status, const std::optional<std::string>& path, const TestReport& report) {
    // The status passes through unless the report cannot be written. That failure replaces it, so
    // a passed test (0) whose report is lost ends with 2.
    if (!path) return status;
    const std::string problem = platform::ReplaceWholeFile(*path, ReportText(report)).problem;
    if (problem.empty()) return status;
    std::fprintf(stderr, "%s: Zprávu o testu nelze uložit do souboru %s: %s.\n", kProgram,
                 WellFormedUtf8(*path).c_str(), problem.c_str());
    return kUsageOrConnection;
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// The connected event of --json: what the connection knows about itself.
void ConnectedEvent(Output& out, const ConnectionFacts& facts, const CodePageFlags& flags,
                    const std::string& server) {
    nlohmann::json connected = {{"event", "connected"},
                                {"useCp1250", flags.UseCp1250},
                                {"useUtf8", flags.UseUtf8},
                                {"server", server}};
    // The server's version as it names itself; the driver's form where the
    // server did not say, and beside it.
    const std::string& dbmsVersion =
        facts.serverVersion.empty() ? facts.dbmsVersion : facts.serverVersion;
    // The pairs hold pointers, so the texts are not copied into the list. dbmsVersion and
    // odbcDbmsVersion come out equal when the server gave no version of its own.
    for (const auto& [name, value] : {std::pair{"driverName", &facts.driverName},
                                      {"driverVersion", &facts.driverVersion},
                                      {"driverManagerVersion", &facts.driverManagerVersion},
                                      {"dbmsName", &facts.dbmsName},
                                      {"dbmsVersion", &dbmsVersion},
                                      {"odbcDbmsVersion", &facts.dbmsVersion},
                                      {"databaseName", &facts.databaseName},
                                      {"charset", &facts.charset}})
        connected[name] = WellFormedUtf8(*value);
    // null for a plain session; left out where the server did not say.
    const SessionSecurity& security = facts.security;
    // Three outcomes for the reader of the event: null for Plain, an object for Tls, and no "tls"
    // key for any other value.
    if (security.encryption == SessionEncryption::Plain) {
        connected["tls"] = nullptr;
    } else if (security.encryption == SessionEncryption::Tls) {
        // An empty text becomes null, so that a script can tell an unknown protocol or cipher from
        // a real name.
        const auto textOrNull = [](const std::string& text) -> nlohmann::json {
            return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(WellFormedUtf8(text));
        };
        connected["tls"] = {{"protocol", textOrNull(security.protocol)},
                            {"cipher", textOrNull(security.cipher)},
                            {"verified", security.verified}};
    }
    out.Event(connected);
}

// Logs in and runs the test; the exit status.
int ConnectAndRun(Output& out, const LoginTarget& login, Secret password,
                  const cli::Options& options) {
    OdbcConnection connection(TimeoutsFromEnvironment());
    CodePageFlags flags;
    TestReport report = ReportOfLogin(kProgram, login);
    const auto loginStart = std::chrono::steady_clock::now();
    // Stays true until OnTestDone reports otherwise, so a run without a verdict cannot end with
    // status 0.
    bool failed = true;
    TDbTestThread runner;
    auto runStart = std::chrono::steady_clock::now();
    runner.OnTestStart = [&](std::int32_t steps) {
        report.started = std::chrono::system_clock::now();
        // Restarted here so that the reported duration leaves the login out; a failed login is
        // measured from loginStart instead.
        runStart = std::chrono::steady_clock::now();
        // The run clears its stop flag as it begins: a Ctrl-C that came
        // before still stops it.
        if (g_interrupts.load() > 0) runner.StopRequested = true;
        if (out.json()) out.Event({{"event", "start"}, {"steps", steps}});
    };
    runner.OnTestMessage = [&](const std::string& text, std::int32_t step) {
        // The report keeps the text as the runner gave it; conversion for display is done only on
        // the way out.
        report.log.push_back(text);
        if (out.json())
            out.Event({{"event", "message"}, {"step", step}, {"text", TextForDisplay(text)}});
        else
            out.Line(text);
    };
    // Called on the job's thread at the end of RunOnce, or on the waiting thread through
    // EndGivenUp. LastFailure is empty after a passed run. A remedy goes into the done event as
    // "hint" with --json, otherwise to standard error.
    runner.OnTestDone = [&](bool f, const std::string& text) {
        failed = f;
        const auto remedy = RunRemedy(runner.LastFailure(), login.dsn, login.user);
        report.took = Since(runStart);
        report.failed = f;
        report.verdict = text;
        report.remedy = remedy;
        if (out.json()) {
            nlohmann::json done = {
                {"event", "done"}, {"failed", f}, {"text", TextForDisplay(text)}};
            if (remedy) done["hint"] = *remedy;
            out.Event(done);
        } else if (remedy) {
            std::fprintf(stderr, "%s\n", RemedyLine(*remedy).c_str());
        }
    };

    // The login, the run and the disconnect as one job: this thread waits
    // once, not for each. A job given up inside the driver ends here with
    // its failure, for the part it was in; its thread never comes back.
    std::exception_ptr loginFailure;
    // Tells the waiting thread which part a given-up job was in: false makes its error a login
    // failure, true makes it the verdict of the run.
    bool loggedIn = false;
    Job work([&] {
        try {
            ConnectDatabase(
                connection, {login, std::move(password)}, flags, [&](const std::string& warning) {
                    report.warnings.push_back(warning);
                    if (out.json())
                        out.Event({{"event", "warning"}, {"text", TextForDisplay(warning)}});
                    else
                        std::fprintf(stderr, "%s\n", TextForDisplay(warning).c_str());
                });
        } catch (const DbError&) {
            // Kept rather than handled here, so that an ordinary login failure and one given up
            // inside the driver take the same path after the wait.
            loginFailure = std::current_exception();
            return;
        }
        loggedIn = true;
        report.facts = connection.Facts();
        if (out.json()) ConnectedEvent(out, report.facts, flags, *options.server);
        // The runner is filled in only now because the code page flags are known only after the
        // login. All of this must be set before RunOnce, whose steps read it.
        runner.Connection = &connection;
        runner.StopRequested = false;
        runner.ServerKind = login.serverKind;
        runner.UseCp1250 = flags.UseCp1250;
        runner.UseUtf8 = flags.UseUtf8;
        // The flag is published before the handler is installed. The other way round, a Ctrl-C
        // between the two lines would find null and end the program instead of stopping the run.
        g_stopFlag = &runner.StopRequested;
        platform::OnInterrupt(OnInterrupt);
        // Called directly instead of through Resume: RunOnce sees that it is on a job's thread and
        // runs the steps right here, without a second job or a thread of the runner's own.
        runner.RunOnce();
        g_stopFlag = nullptr;
        connection.Close();
    });
    work.Wait();
    // EndGivenUp logs the failure and calls OnTestDone from this thread, which sets failed and
    // fills the report just as a normal end does.
    if (work.GivenUp()) {
        if (loggedIn)
            runner.EndGivenUp(work.Error());
        else
            loginFailure = work.Error();
    } else if (const std::exception_ptr error = work.Error()) {
        // The job came back by itself, but with an exception that is neither a login's DbError nor
        // a step's failure, which RunOnce turns into a verdict. It is passed on to the caller.
        std::rethrow_exception(error);
    }
    // A job given up never reaches its own reset. Without this one the handler would keep a
    // pointer into runner, which is destroyed when this function returns.
    g_stopFlag = nullptr;

    if (loginFailure) {
        // Rethrown only to get the DbError back with its type, which LoginRemedy needs.
        try {
            std::rethrow_exception(loginFailure);
        } catch (const DbError& e) {
            std::fprintf(stderr, "%s\n", TextForDisplay(e.what()).c_str());
            report.remedy = LoginRemedy(login, connection, e);
            if (report.remedy) std::fprintf(stderr, "%s\n", RemedyLine(*report.remedy).c_str());
            report.loginError = e.what();
            report.facts = connection.Facts();
            report.took = Since(loginStart);
            return Finish(kUsageOrConnection, options.report, report);
        }
    }
    return Finish(failed ? kTestFailed : kPassed, options.report, report);
}

}  // namespace

int main(int argc, char* argv[]) {
    platform::UseOneMallocArena();
    platform::UseMessageLocale();
    platform::UseUtf8Output();

    const cli::Options options = cli::ParseOptions(
        std::vector<std::string>(argv + std::min(argc, 1), argv + std::max(argc, 1)));
    // Errors come before --version and --help, so "--help --bogus" is refused with 2. Version is
    // tested before help: "-hv" prints the version.
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, WellFormedUtf8(options.error).c_str());
        return kUsageOrConnection;
    }
    if (options.version) {
        std::printf("%s %s\n", kProgram, VELMAR_VERSION);
        return kPassed;
    }
    if (options.help) {
        std::fputs(cli::HelpText(argc > 0 ? argv[0] : kProgram).c_str(), stdout);
        return kPassed;
    }

    // Returns the exit code, so that each check can print its message and leave main in one
    // statement.
    auto usage = [](const char* message) {
        std::fprintf(stderr, "%s\nTry --help.\n", message);
        return kUsageOrConnection;
    };
    // Given but empty, as in "--report=", differs from not given at all, which simply means no
    // report.
    if (options.report && options.report->empty()) return usage("--report needs a file name.");
    Output out(options.json);
    if (options.listDsn) {
        if (options.report) return usage("--report goes with a test, not with --list-dsn.");
        return ListSources(out);
    }

    if (!options.positional.empty()) return usage("Unexpected argument.");
    if (!options.dsn || !options.user || !options.server)
        return usage("--dsn, --user and --server are required.");

    LoginTarget login;
    login.dsn = *options.dsn;
    login.user = *options.user;
    const std::string& server = *options.server;
    if (server == "mysql")
        login.serverKind = MYSQL4;
    else if (server == "mssql")
        login.serverKind = MSSQL7;
    else if (server == "pgsql")
        login.serverKind = PGSQL8;
    else
        return usage("--server must be mysql, mssql or pgsql.");
    // Only a missing option means auto; an empty value, as in "--charset=", is kept and refused
    // below.
    const std::string charset = options.charset.value_or("auto");
    if (charset == "auto")
        login.charset = CharsetChoice::Auto;
    else if (charset == "cp1250")
        login.charset = CharsetChoice::Cp1250;
    else if (charset == "utf8")
        login.charset = CharsetChoice::Utf8;
    else
        return usage("--charset must be auto, cp1250 or utf8.");

    // The password is read only after every check above, so a wrong command line never leads to a
    // prompt.
    const int status = ConnectAndRun(out, login, ReadPassword(options.passwordStdin), options);
    // With a call left inside a driver (a server that never answered), the
    // process ends here, its output flushed.
    ExitIfCallsLeftBehind(status);
    return status;
}

// velmar4-dbtest-cli: the automatic database test without a display, for
// administrators on servers and for scripts.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "cp1250.h"
#include "datasources.h"
#include "dbtestthread.h"
#include "odbc_connection.h"
#include "setup.h"

using namespace velmar;

namespace {

enum ExitCode { kPassed = 0, kTestFailed = 1, kUsageOrConnection = 2 };

// Set while a run is under way; the first Ctrl-C then asks it to stop.
std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};
std::atomic<int> g_interrupts{0};

void OnInterrupt(int) {
    std::atomic<bool>* stop = g_stopFlag.load();
    if (stop && g_interrupts.fetch_add(1) == 0) {
        *stop = true;
        return;
    }
    _exit(130);
}

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

class Output {
  public:
    explicit Output(bool json) : json_(json) {}

    void Event(const QJsonObject& object) {
        std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // One log text as a line; its CR LF breaks become line breaks.
    void Line(const std::string& text) {
        std::string out;
        out.reserve(text.size() + 1);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += text[i];
        }
        out += '\n';
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }

    bool json() const { return json_; }

  private:
    bool json_;
};

QString Display(const std::string& text) {
    return QString::fromStdString(TextForDisplay(text));
}

std::string ReadPassword(bool fromStdin) {
    if (const char* env = std::getenv("VELMAR_DB_PASSWORD")) return env;
    std::string password;
    if (fromStdin || !isatty(STDIN_FILENO)) {
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return password;
    }
    std::fputs("Heslo: ", stderr);
    std::fflush(stderr);
    termios saved{};
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::getline(std::cin, password);
    if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return password;
}

int ListSources(Output& out) {
    std::vector<DataSourceInfo> sources;
    int status = kPassed;
    try {
        ListDataSources(sources);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", TextForDisplay(e.what()).c_str());
        status = kUsageOrConnection;
    }
    for (const DataSourceInfo& s : sources) {
        const char* scope = s.scope == DsnScope::System ? "system" : "user";
        if (out.json()) {
            out.Event({{"name", QString::fromStdString(s.name)},
                       {"driver", QString::fromStdString(s.driver)},
                       {"scope", QString::fromLatin1(scope)}});
        } else {
            std::printf("%s\t%s\t%s\n", s.name.c_str(), s.driver.c_str(), scope);
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Drivers format and parse numbers with the C library: keep its full stop.
    setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("velmar4-dbtest-cli");
    QCoreApplication::setApplicationVersion(VELMAR_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Tests whether the database behind an ODBC data source can host Velmar 4.\n"
        "The password is read from VELMAR_DB_PASSWORD, else from standard input when it\n"
        "is not a terminal, else asked for without echo.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"dsn", "ODBC data source name.", "name"},
        {"user", "Database user name.", "user"},
        {"server", "Server kind: mysql, mssql or pgsql.", "kind"},
        {"charset", "MySQL character set: auto (default), cp1250 or utf8.", "charset", "auto"},
        {"password-stdin", "Read the password from the first line of standard input."},
        {"json", "Print JSON Lines events instead of the log."},
        {"list-dsn", "List the ODBC data sources (name, driver, scope) and exit."},
    });
    parser.process(app);

    Output out(parser.isSet("json"));
    if (parser.isSet("list-dsn")) return ListSources(out);

    auto usage = [](const char* message) {
        std::fprintf(stderr, "%s\nTry --help.\n", message);
        return kUsageOrConnection;
    };
    if (!parser.positionalArguments().isEmpty()) return usage("Unexpected argument.");
    if (!parser.isSet("dsn") || !parser.isSet("user") || !parser.isSet("server"))
        return usage("--dsn, --user and --server are required.");

    LoginRequest request;
    request.dsn = parser.value("dsn").toStdString();
    request.user = parser.value("user").toStdString();
    const QString server = parser.value("server");
    if (server == "mysql")
        request.serverKind = MYSQL4;
    else if (server == "mssql")
        request.serverKind = MSSQL7;
    else if (server == "pgsql")
        request.serverKind = PGSQL8;
    else
        return usage("--server must be mysql, mssql or pgsql.");
    const QString charset = parser.value("charset");
    if (charset == "auto")
        request.charset = CharsetChoice::Auto;
    else if (charset == "cp1250")
        request.charset = CharsetChoice::Cp1250;
    else if (charset == "utf8")
        request.charset = CharsetChoice::Utf8;
    else
        return usage("--charset must be auto, cp1250 or utf8.");
    request.password = ReadPassword(parser.isSet("password-stdin"));

    OdbcConnection connection;
    CodePageFlags flags;
    try {
        ConnectDatabase(connection, request, flags, [&](const std::string& warning) {
            if (out.json())
                out.Event({{"event", "warning"}, {"text", Display(warning)}});
            else
                std::fprintf(stderr, "%s\n", TextForDisplay(warning).c_str());
        });
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", TextForDisplay(e.what()).c_str());
        return kUsageOrConnection;
    }
    request.password.assign(request.password.size(), '\0');
    if (out.json())
        out.Event(
            {{"event", "connected"}, {"useCp1250", flags.UseCp1250}, {"useUtf8", flags.UseUtf8}});

    bool failed = true;
    {
        TDbTestThread runner;
        runner.Connection = &connection;
        runner.StopRequested = false;
        runner.ServerKind = request.serverKind;
        runner.UseCp1250 = flags.UseCp1250;
        runner.UseUtf8 = flags.UseUtf8;
        runner.OnTestStart = [&](std::int32_t steps) {
            if (out.json()) out.Event({{"event", "start"}, {"steps", steps}});
        };
        runner.OnTestMessage = [&](const std::string& text, std::int32_t step) {
            if (out.json())
                out.Event({{"event", "message"}, {"step", step}, {"text", Display(text)}});
            else
                out.Line(TextForDisplay(text));
        };
        std::promise<void> finished;
        runner.OnTestDone = [&](bool f, const std::string& text) {
            failed = f;
            if (out.json()) out.Event({{"event", "done"}, {"failed", f}, {"text", Display(text)}});
            finished.set_value();
        };
        g_stopFlag = &runner.StopRequested;
        InstallInterruptHandler();
        runner.Resume();
        finished.get_future().wait();
        g_stopFlag = nullptr;
    }
    return failed ? kTestFailed : kPassed;
}

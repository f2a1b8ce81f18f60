/*
 * Builds the plain-text report of a login or test run, with Czech labels, and the name for its
 * file. ReportOfLogin starts a TestReport with what is known before connecting; facts, log,
 * outcome and duration have to be added before ReportText lays it out as header, log and result.
 * FactLines and SecurityText supply the connection part of that header. No state is kept between
 * calls, and nothing is written to disk here.
 */
#include "autotest/report.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "autotest/remedies.h"
#include "platform/platform.h"
#include "utils/cp1250.h"

namespace velmar {

namespace {

// A header value on its one line: a line break in a name would make a line
// of its own that a search takes for the report's.
std::string OneLine(std::string_view text) {
    std::string line = TextForDisplay(text);
    // The cast matters: where char is signed, the bytes of accented UTF-8 letters are negative and
    // would be blanked too.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

std::string Value(std::string_view text) {
    return text.empty() ? std::string("nezjištěno") : OneLine(text);
}

// A name and its version as one value.
std::string Versioned(const std::string& name, const std::string& version) {
    // With one part missing, the sum is just the other part; with both missing it is empty and
    // Value puts its placeholder.
    if (name.empty() || version.empty()) return Value(name + version);
    return OneLine(name) + " " + OneLine(version);
}

// `when` in local time as strftime's `format` has it, with " +hhmm" behind
// it when `zone`; empty when the system cannot tell.
std::string LocalTime(std::chrono::system_clock::time_point when, const char* format, bool zone) {
    const auto local = platform::ToLocalTime(std::chrono::system_clock::to_time_t(when));
    char text[64] = {};
    // strftime returns 0 when the result does not fit, and the buffer then must not be read.
    if (!local || std::strftime(text, sizeof text, format, &local->tm) == 0) return {};
    // Copied out first, because the zone suffix reuses the buffer.
    std::string out = text;
    if (zone) {
        // The sign is printed separately, so an offset under an hour keeps it: -1800 seconds gives
        // 30 minutes and " -0030", 7200 gives " +0200".
        const long minutes = (local->utcOffset < 0 ? -local->utcOffset : local->utcOffset) / 60;
        std::snprintf(text, sizeof text, " %c%02ld%02ld", local->utcOffset < 0 ? '-' : '+',
                      minutes / 60, minutes % 60);
        out += text;
    }
    return out;
}

}  // namespace

std::string SecurityText(const SessionSecurity& security) {
    switch (security.encryption) {
        case SessionEncryption::Plain:
            return "nešifrované";
        case SessionEncryption::Tls: {
            std::string text = "šifrované";
            if (!security.protocol.empty()) text += " " + OneLine(security.protocol);
            if (!security.cipher.empty()) text += ", " + OneLine(security.cipher);
            text +=
                security.verified ? ", certifikát serveru ověřen" : ", certifikát serveru neověřen";
            return text;
        }
        case SessionEncryption::Unknown:
            break;
    }
    return "nezjištěno";
}

std::vector<std::pair<std::string, std::string>> FactLines(const ConnectionFacts& facts) {
    std::vector<std::pair<std::string, std::string>> lines;
    // The server's own name for its version; the driver's form beside it
    // where it differs.
    const std::string& version =
        facts.serverVersion.empty() ? facts.dbmsVersion : facts.serverVersion;
    lines.emplace_back("Databázový server", Versioned(facts.dbmsName, version));
    // Without a server version the line above already shows the driver's form, so it is not
    // repeated.
    if (!facts.serverVersion.empty() && !facts.dbmsVersion.empty() &&
        facts.dbmsVersion != facts.serverVersion)
        lines.emplace_back("Verze serveru podle ovladače", OneLine(facts.dbmsVersion));
    lines.emplace_back("Databáze", Value(facts.databaseName));
    lines.emplace_back("Kódování spojení", Value(facts.charset));
    lines.emplace_back("Zabezpečení spojení", SecurityText(facts.security));
    return lines;
}

TestReport ReportOfLogin(std::string program, const LoginTarget& login) {
    TestReport report;
    report.program = std::move(program);
    report.computer = platform::ComputerName();
    report.dsn = login.dsn;
    report.user = login.user;
    report.chosenKind = login.serverKind;
    // The start time is the moment of this call, so call it just before the login begins.
    report.started = std::chrono::system_clock::now();
    return report;
}

// A set loginError decides the form: the log is left out, its text replaces the verdict, and
// `failed` is not read.
std::string ReportText(const TestReport& r) {
    std::string out = "Velmar 4 - Test databáze\n";
    const auto line = [&out](std::string_view label, const std::string& value) {
        out.append(label).append(": ").append(value).append("\n");
    };
    line("Program", OneLine(r.program) + " " + VELMAR_VERSION);
    line("Datum a čas", Value(LocalTime(r.started, "%Y-%m-%d %H:%M:%S", true)));
    line("Počítač", Value(r.computer));
    line("Datový zdroj", Value(r.dsn));
    line("Uživatel", Value(r.user));
    line("Zvolený typ serveru", Value(ServerKindName(r.chosenKind)));
    for (const auto& [label, value] : FactLines(r.facts)) line(label, value);
    line("Ovladač ODBC", Versioned(r.facts.driverName, r.facts.driverVersion));
    line("Správce ovladačů ODBC", Value(r.facts.driverManagerVersion));
    for (const std::string& warning : r.warnings) line("Upozornění", OneLine(warning));

    if (!r.loginError) {
        out += "\nPrůběh testu:\n";
        for (const std::string& text : r.log) out += TextAsShown(text) + "\n";
    }
    out += "\n";
    if (r.loginError)
        line("Výsledek", "Přihlášení k databázi se nezdařilo");
    else
        line("Výsledek", r.failed ? "Test skončil neúspěšně" : "Test skončil úspěšně");
    out += TextAsShown(r.loginError ? *r.loginError : r.verdict) + "\n";
    // Flattened after the lead-in is added, so names filled into the remedy cannot break the line.
    if (r.remedy) out += OneLine(RemedyLine(*r.remedy)) + "\n";
    line(r.loginError ? "Trvání přihlášení" : "Trvání testu",
         std::to_string(r.took.count()) + " ms");
    return out;
}

// Path separators, characters Windows forbids and control characters become underscores: "a/b:c"
// gives "a_b_c". Other bytes stay as they are, accented letters included. The time goes down to
// the minute, so reports on one data source started within the same minute share a name.
std::string ReportFileName(const TestReport& report) {
    std::string dsn = report.dsn;
    for (char& c : dsn)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    return "velmar4-test-" + dsn + "-" + LocalTime(report.started, "%Y-%m-%d-%H%M", false) + ".txt";
}

}  // namespace velmar

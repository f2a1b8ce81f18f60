// The report's text, whole, for a run that failed and for a login that failed.
#include "autotest/report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "utils/cp1250.h"

using namespace velmar;

namespace {

// 2024-02-29 21:34:56 in Prague, in winter time.
const auto kLeapEvening = std::chrono::system_clock::from_time_t(1709238896);

class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        hadTz_ = tz != nullptr;
        // A rule, not a zone file: the machine need not have the zone database.
        platform::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    }
    void TearDown() override { platform::SetTimeZone(hadTz_ ? savedTz_.c_str() : nullptr); }

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TestReport Base() {
    TestReport r;
    r.program = "velmar4-dbtest";
    r.computer = "stroj";
    r.dsn = "účetnictví";
    r.chosenKind = PGSQL8;
    r.started = kLeapEvening;
    return r;
}

}  // namespace

TEST_F(Report, TextOfAFailedRunAndOfAFailedLogin) {
    TestReport run = Base();
    // A name with a line break stays on its line.
    run.user = "velmar\nVýsledek: Test skončil úspěšně";
    run.facts = {"psqlodbca.so",
                 "13.02.0000",
                 "03.52.0002.0003",
                 "PostgreSQL",
                 "15.0.18",
                 "velmar",
                 "WIN1250",
                 "15.18 (Debian 15.18-0+deb12u1)",
                 {SessionEncryption::Tls, "TLSv1.3", "TLS_AES_256_GCM_SHA384", true},
                 "db.example.cz"};
    run.warnings = {
        W1250("Zvolený typ serveru je MySQL, ale datový zdroj vede na server "
              "PostgreSQL.")};
    // Texts as the runner delivers them: Windows-1250, CR LF, a driver's UTF-8.
    run.log = {"\r\n", W1250("### Zápis a čtení řetězce obsahující apostrof"),
               "INSERT INTO t VALUES ('\\'Velmar 4\\'')",
               "ERROR: syntax error at or near \"Velmar\";\nError while executing the query"};
    run.failed = true;
    run.verdict = run.log.back();
    run.remedy =
        "vypněte pro databázi standard_conforming_strings: ALTER DATABASE velmar SET "
        "standard_conforming_strings = off;";
    run.took = std::chrono::milliseconds(1234);

    TestReport login = Base();
    login.user = "velmar";
    login.loginError =
        "[unixODBC][Driver Manager]Data source name not found and no default "
        "driver specified";
    login.remedy =
        "datový zdroj účetnictví neexistuje: založte ho (~/.odbc.ini, "
        "/etc/odbc.ini), nebo zvolte jiný.";
    login.took = std::chrono::milliseconds(3);

    const std::string header =
        "Velmar 4 - Test databáze\n"
        "Program: velmar4-dbtest " VELMAR_VERSION
        "\n"
        "Datum a čas: 2024-02-29 21:34:56 +0100\n"
        "Počítač: stroj\n"
        "Datový zdroj: účetnictví\n";
    const struct {
        const char* name;
        const TestReport& report;
        std::string text;
    } cases[] = {
        {"run", run,
         header + "Uživatel: velmar Výsledek: Test skončil úspěšně\n"
                  "Zvolený typ serveru: PostgreSQL\n"
                  "Databázový server: PostgreSQL 15.18 (Debian 15.18-0+deb12u1)\n"
                  "Verze serveru podle ovladače: 15.0.18\n"
                  "Databáze: velmar\n"
                  "Kódování spojení: WIN1250\n"
                  "Zabezpečení spojení: šifrované TLSv1.3, TLS_AES_256_GCM_SHA384, certifikát "
                  "serveru ověřen\n"
                  "Ovladač ODBC: psqlodbca.so 13.02.0000\n"
                  "Správce ovladačů ODBC: 03.52.0002.0003\n"
                  "Upozornění: Zvolený typ serveru je MySQL, ale datový zdroj vede na server "
                  "PostgreSQL.\n"
                  "\n"
                  "Průběh testu:\n"
                  "\n"
                  "\n"
                  "### Zápis a čtení řetězce obsahující apostrof\n"
                  "INSERT INTO t VALUES ('\\'Velmar 4\\'')\n"
                  "ERROR: syntax error at or near \"Velmar\";\n"
                  "Error while executing the query\n"
                  "\n"
                  "Výsledek: Test skončil neúspěšně\n"
                  "ERROR: syntax error at or near \"Velmar\";\n"
                  "Error while executing the query\n"
                  "Co upravit: vypněte pro databázi standard_conforming_strings: ALTER DATABASE "
                  "velmar SET standard_conforming_strings = off;\n"
                  "Trvání testu: 1234 ms\n"},
        {"login", login,
         header + "Uživatel: velmar\n"
                  "Zvolený typ serveru: PostgreSQL\n"
                  "Databázový server: nezjištěno\n"
                  "Databáze: nezjištěno\n"
                  "Kódování spojení: nezjištěno\n"
                  "Zabezpečení spojení: nezjištěno\n"
                  "Ovladač ODBC: nezjištěno\n"
                  "Správce ovladačů ODBC: nezjištěno\n"
                  "\n"
                  "Výsledek: Přihlášení k databázi se nezdařilo\n"
                  "[unixODBC][Driver Manager]Data source name not found and no default driver "
                  "specified\n"
                  "Co upravit: datový zdroj účetnictví neexistuje: založte ho (~/.odbc.ini, "
                  "/etc/odbc.ini), nebo zvolte jiný.\n"
                  "Trvání přihlášení: 3 ms\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportText(c.report), c.text);
    }
}

// The session's security as the report words it; the driver's version
// only where the server named its own otherwise.
TEST(ReportFacts, SecurityAndVersionLines) {
    const struct {
        const char* name;
        SessionSecurity security;
        const char* text;
    } cases[] = {
        {"plain", {SessionEncryption::Plain, "", "", false}, "nešifrované"},
        {"not verified",
         {SessionEncryption::Tls, "TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384", false},
         "šifrované TLSv1.2, ECDHE-RSA-AES256-GCM-SHA384, certifikát serveru neověřen"},
        // MS SQL Server says whether, not how.
        {"encrypted, no details",
         {SessionEncryption::Tls, "", "", false},
         "šifrované, certifikát serveru neověřen"},
        {"unknown", {SessionEncryption::Unknown, "", "", true}, "nezjištěno"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecurityText(c.security), c.text);
    }
    ConnectionFacts facts;
    facts.dbmsName = "MariaDB";
    facts.dbmsVersion = "10.11.19-MariaDB";
    facts.serverVersion = "10.11.19-MariaDB";
    const auto lines = FactLines(facts);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].second, "MariaDB 10.11.19-MariaDB");
    EXPECT_EQ(lines[1].first, "Databáze");
}

TEST_F(Report, FileNameHoldsTheDataSourceAndTheRunsTime) {
    TestReport r = Base();
    EXPECT_EQ(ReportFileName(r), "velmar4-test-účetnictví-2024-02-29-2134.txt");
    // Nothing of the name leads into another folder or is refused on Windows.
    r.dsn = "a/b\\c:d*e?\"<>|\tf";
    EXPECT_EQ(ReportFileName(r), "velmar4-test-a_b_c_d_e______f-2024-02-29-2134.txt");
}

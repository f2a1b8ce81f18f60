// What the login's last statement reads, what a data source's settings say of
// its host and its certificate check, and the warning for a plain login to
// another machine.
#include "connection/sessionfacts.h"

#include <gtest/gtest.h>

#include <map>

#include "connection/setup.h"
#include "utils/cp1250.h"
#include "utils/text.h"

using namespace velmar;

namespace {

// Builds one answer row. A nullptr becomes a NULL field while "" stays an empty text, so a case
// can tell the two apart.
std::vector<Field> Row(std::initializer_list<const char*> values) {
    std::vector<Field> row;
    for (const char* v : values) row.push_back(v ? Field::Text(v) : Field::Null());
    return row;
}

// Turns a map into the lookup that SourceSecurityOf() asks for its settings. The returned callable
// owns the map, so it stays usable after the argument is gone.
SourceSetting Settings(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view key) {
        // Keys are compared one by one because map::find would heed case, and the cases spell the
        // same key both "SSLmode" and "sslmode".
        for (const auto& [k, v] : values)
            if (EqualsIgnoringAsciiCase(k, key)) return v;
        // A key that is not set reads as an empty string, so absent and empty settings look the
        // same to the caller.
        return std::string();
    };
}

}  // namespace

// The meaning of a column depends on the server kind. MySQL rows hold charset, version, protocol
// and cipher, and an empty protocol means a plain session. PostgreSQL rows put a "1" or "0" flag
// before the protocol. MS SQL Server rows hold version, edition and a "TRUE" or "FALSE" flag.
// Where the status columns are absent or the flag is NULL, the result is Unknown and not Plain.
TEST(SessionFacts, AnswersAreRead) {
    const struct {
        const char* name;
        ServerKind kind;
        std::vector<Field> row;
        const char* charset;
        // For MS SQL Server this is two columns joined by a space: "16.0.1000.6" and "Standard
        // Edition" give "16.0.1000.6 Standard Edition".
        const char* version;
        SessionEncryption encryption;
        const char* protocol;
        const char* cipher;
    } cases[] = {
        {"MariaDB, plain", MYSQL4, Row({"cp1250", "10.11.19-MariaDB-0+deb12u1", "", ""}), "cp1250",
         "10.11.19-MariaDB-0+deb12u1", SessionEncryption::Plain, "", ""},
        {"MariaDB, TLS", MYSQL4,
         Row({"utf8mb3", "10.11.19-MariaDB", "TLSv1.3", "TLS_AES_256_GCM_SHA384"}), "utf8mb3",
         "10.11.19-MariaDB", SessionEncryption::Tls, "TLSv1.3", "TLS_AES_256_GCM_SHA384"},
        // The simplest statement, where the server has no session status.
        {"MySQL, no status", MYSQL4, Row({"utf8mb4", "5.7.44"}), "utf8mb4", "5.7.44",
         SessionEncryption::Unknown, "", ""},
        {"PostgreSQL, TLS", PGSQL8,
         Row({"WIN1250", "15.18 (Debian 15.18-0+deb12u1)", "1", "TLSv1.3",
              "TLS_AES_128_GCM_SHA256"}),
         "WIN1250", "15.18 (Debian 15.18-0+deb12u1)", SessionEncryption::Tls, "TLSv1.3",
         "TLS_AES_128_GCM_SHA256"},
        {"PostgreSQL, plain", PGSQL8, Row({"UTF8", "15.18", "0", nullptr, nullptr}), "UTF8",
         "15.18", SessionEncryption::Plain, "", ""},
        {"PostgreSQL, no row of pg_stat_ssl", PGSQL8, Row({"UTF8", "9.4.26"}), "UTF8", "9.4.26",
         SessionEncryption::Unknown, "", ""},
        {"MS SQL Server, plain", MSSQL7,
         Row({"15.0.2000.5", "Developer Edition (64-bit)", "FALSE"}), "",
         "15.0.2000.5 Developer Edition (64-bit)", SessionEncryption::Plain, "", ""},
        {"MS SQL Server, encrypted", MSSQL7, Row({"16.0.1000.6", "Standard Edition", "TRUE"}), "",
         "16.0.1000.6 Standard Edition", SessionEncryption::Tls, "", ""},
        {"MS SQL Server, no CONNECTIONPROPERTY", MSSQL7, Row({"9.00.5000.00", "Express", nullptr}),
         "", "9.00.5000.00 Express", SessionEncryption::Unknown, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a value left from the previous row cannot satisfy a check.
        ConnectionFacts facts;
        ReadSessionFactsRow(c.kind, c.row, facts);
        EXPECT_EQ(facts.charset, c.charset);
        EXPECT_EQ(facts.serverVersion, c.version);
        EXPECT_EQ(facts.security.encryption, c.encryption);
        EXPECT_EQ(facts.security.protocol, c.protocol);
        EXPECT_EQ(facts.security.cipher, c.cipher);
        EXPECT_FALSE(SessionFactsStatements(c.kind).empty());
    }
    // An unknown server kind has no statement to ask with, unlike the kinds in the table.
    EXPECT_TRUE(SessionFactsStatements(UNKNOWN).empty());
}

// Each driver names its settings differently, so the same facts are read from different keys. For
// MariaDB only SSLVERIFY=1 counts as a check; a CA file alone does not. For PostgreSQL verify-ca
// and verify-full count, and an sslmode inside pqopt overrides the separate SSLmode: "require"
// beside a pqopt of "verify-full" verifies.
TEST(SessionFacts, SourceSettingsNameTheHostAndTheCheck) {
    using S = std::map<std::string, std::string>;
    const struct {
        const char* name;
        ServerKind kind;
        S settings;
        // Empty when a socket is used, even if SERVER is set too; "?" when the settings name only
        // a freetds.conf section and so do not tell the host.
        const char* host;
        bool verifies;
    } cases[] = {
        {"MariaDB, verified", MYSQL4, S{{"SERVER", "db.example.cz"}, {"SSLVERIFY", "1"}},
         "db.example.cz", true},
        {"MariaDB, CA without the check", MYSQL4, S{{"SERVER", "db"}, {"SSLCA", "/ca.pem"}}, "db",
         false},
        {"MariaDB, check off", MYSQL4, S{{"SERVER", "db"}, {"SSLVERIFY", "0"}}, "db", false},
        {"MariaDB, socket", MYSQL4, S{{"SERVER", "localhost"}, {"SOCKET", "/run/my.sock"}}, "",
         false},
        {"PostgreSQL, verify-full", PGSQL8,
         S{{"Servername", "10.0.0.5"}, {"SSLmode", "verify-full"}}, "10.0.0.5", true},
        {"PostgreSQL, verify-ca", PGSQL8, S{{"Servername", "db"}, {"sslmode", "verify-ca"}}, "db",
         true},
        {"PostgreSQL, require checks nothing", PGSQL8,
         S{{"Servername", "db"}, {"SSLmode", "require"}}, "db", false},
        {"PostgreSQL, sslmode in pqopt", PGSQL8,
         S{{"Servername", "db"},
           {"SSLmode", "require"},
           {"pqopt", "sslrootcert=/ca.pem sslmode=verify-full"}},
         "db", true},
        {"FreeTDS, the CA lives in freetds.conf", MSSQL7,
         S{{"Server", "sql\\INST"}, {"Encryption", "require"}}, "sql\\INST", false},
        {"FreeTDS, a freetds.conf section", MSSQL7, S{{"Servername", "myserver"}}, "?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceSecurity s = SourceSecurityOf(c.kind, Settings(c.settings));
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.verifies, c.verifies);
    }
    const std::string text =
        "DRIVER={MariaDB Unicode};SERVER= db.example.cz ;SSLVERIFY=1;PWD={a;b}}};SSLCA={/x;y.pem}";
    // The key matches in any case, and the blanks around an unbraced value are dropped.
    EXPECT_EQ(SecuritySettingOfConnectionString(text, "server"), "db.example.cz");
    // Inside braces a semicolon belongs to the value and does not end it.
    EXPECT_EQ(SecuritySettingOfConnectionString(text, "SSLCA"), "/x;y.pem");
    // An absent key gives nullopt here, not an empty string.
    EXPECT_EQ(SecuritySettingOfConnectionString(text, "SOCKET"), std::nullopt);
    // In "{a;b}}}" the first two closing braces stand for one literal brace and the third ends the
    // value, which leaves "a;b}".
    EXPECT_EQ(SecuritySettingOfConnectionString(text, "PWD"), "a;b}");
    // A typed value that looks like a key stays in its value.
    const std::string typed = "DRIVER={x};SERVER=db;PWD={p}};SERVER=evil;SSLVERIFY=1}";
    EXPECT_EQ(SecuritySettingOfConnectionString(typed, "SERVER"), "db");
    // The "}}" after "p" is a literal brace, so the password runs on to the last "}" and takes the
    // SSLVERIFY text with it. This check shows it better than the one above, which would also pass
    // if the first SERVER simply won.
    EXPECT_EQ(SecuritySettingOfConnectionString(typed, "SSLVERIFY"), std::nullopt);
}

TEST(SessionFacts, ThisMachineByItsName) {
    // Blank names, socket paths and the whole 127.x.x.x range count as this machine. An instance
    // name, a port after a comma or a "tcp:" prefix does not change the answer.
    for (const char* local : {"", "  ", "localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1",
                              "[::1]", "/var/run/postgresql", "(local)", ".",
                              "localhost\\SQLEXPRESS", "127.0.0.1,1433", "tcp:localhost"})
        EXPECT_TRUE(IsLocalHost(local)) << local;
    for (const char* remote : {"db.example.cz", "192.0.2.2", "10.0.0.1", "127.0.0.1.example.cz",
                               "128.0.0.1", "localhost2", "vm", "fd00::2"})
        EXPECT_FALSE(IsLocalHost(remote)) << remote;
}

// The warning needs both a session known to be plain and a host that is not this machine. The
// steps start from that pair and then take away one condition at a time.
TEST(SessionFacts, PlainLoginToAnotherMachineIsWarnedOf) {
    ConnectionFacts facts;
    facts.host = "db.example.cz";
    facts.security.encryption = SessionEncryption::Plain;
    EXPECT_EQ(PlainRemoteLogin(facts),
              W1250("Spojení se serverem na jiném počítači (db.example.cz) není šifrované: heslo i "
                    "data putují sítí čitelně. Zapněte v datovém zdroji šifrování (TLS)."));
    facts.security.encryption = SessionEncryption::Tls;
    EXPECT_EQ(PlainRemoteLogin(facts), std::nullopt);
    // Where the server did not say, nothing is claimed.
    facts.security.encryption = SessionEncryption::Unknown;
    EXPECT_EQ(PlainRemoteLogin(facts), std::nullopt);
    // Set back to Plain so that the host alone explains the missing warning; with Unknown left in
    // place the last check would pass for any host.
    facts.security.encryption = SessionEncryption::Plain;
    facts.host = "127.0.0.1";
    EXPECT_EQ(PlainRemoteLogin(facts), std::nullopt);
}

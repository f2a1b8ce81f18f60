/*
 * Runs ConnectDatabase against a scripted fake connection and checks what it leaves behind: the
 * two code page flags, the statements sent, the order of calls and the warnings. Callbacks on the
 * fake return the charset rows or throw in the server's place, so they are set before the call.
 * Connect wraps one run on a fresh connection; the tests of reuse, of failures and of the moment
 * of a warning set up the fake themselves.
 */
#include "connection/setup.h"

#include <gtest/gtest.h>

#include "support/fake_connection.h"
#include "utils/cp1250.h"

using namespace velmar;
using velmar::testing::FakeConnection;
using velmar::testing::TextRows;

namespace {

// What one Connect run leaves behind. The statements exclude the OPEN entry, so a server that
// needs no setup gives an empty list.
struct Outcome {
    CodePageFlags flags;
    std::vector<std::string> statements;
    std::vector<std::string> warnings;
};

Outcome Connect(ServerKind kind, CharsetChoice charset, std::vector<std::string> charsets = {}) {
    FakeConnection conn;
    // EXPECT_EQ is used because the lambda returns rows: a failing ASSERT would need a plain
    // return, which does not compile here.
    conn.onSelect = [&](const std::string& sql) {
        EXPECT_EQ(sql, "SHOW CHARACTER SET");
        return TextRows("Charset", charsets);
    };
    Outcome out;
    ConnectDatabase(conn, {{"dsn", "user", kind, charset}, "secret"}, out.flags,
                    [&](const std::string& w) { out.warnings.push_back(w); });
    out.statements = conn.Statements();
    // The connection must be opened before any statement goes out.
    EXPECT_EQ(conn.calls.front(), "OPEN dsn");
    return out;
}

}  // namespace

TEST(ConnectionSetup, FlagsAndStatementsPerChoice) {
    using V = std::vector<std::string>;
    // With MSSQL7 and PGSQL8 the result is cp1250 and no statement, even when Utf8 was chosen.
    // With MYSQL4 and Auto the offered list decides: cp1250 wins even if utf8 is listed before it,
    // and utf8mb4 alone is enough for SET NAMES utf8.
    const struct {
        ServerKind kind;
        CharsetChoice charset;
        V offered;
        bool cp1250, utf8;
        V statements;
    } cases[] = {
        {MSSQL7, CharsetChoice::Auto, {}, true, false, {}},
        {PGSQL8, CharsetChoice::Utf8, {}, true, false, {}},
        {MYSQL4, CharsetChoice::Cp1250, {}, true, false, {"SET NAMES cp1250"}},
        {MYSQL4, CharsetChoice::Utf8, {}, false, true, {"SET NAMES utf8"}},
        {MYSQL4,
         CharsetChoice::Auto,
         {"utf8", "cp1250", "latin1"},
         true,
         false,
         {"SHOW CHARACTER SET", "SET NAMES cp1250"}},
        {MYSQL4,
         CharsetChoice::Auto,
         {"latin1", "utf8mb4"},
         false,
         true,
         {"SHOW CHARACTER SET", "SET NAMES utf8"}},
        {MYSQL4, CharsetChoice::Auto, {"latin1", "ascii"}, false, false, {"SHOW CHARACTER SET"}},
    };
    for (const auto& c : cases) {
        const Outcome out = Connect(c.kind, c.charset, c.offered);
        EXPECT_EQ(out.flags.UseCp1250, c.cp1250);
        EXPECT_EQ(out.flags.UseUtf8, c.utf8);
        EXPECT_EQ(out.statements, c.statements);
        // A warning is due just when both flags stay false, as with latin1 and ascii: the user is
        // told once that neither charset is there.
        EXPECT_EQ(out.warnings.size(), c.cp1250 || c.utf8 ? 0u : 1u);
    }
}

TEST(ConnectionSetup, NeitherCharsetWarnsInCzech) {
    const Outcome out = Connect(MYSQL4, CharsetChoice::Auto, {"latin1"});
    ASSERT_EQ(out.warnings.size(), 1u);
    // The warning arrives in Windows-1250, so the UTF-8 literal is converted before comparing.
    EXPECT_EQ(out.warnings[0], W1250("Databáze nepodporuje kódování cp1250 ani utf8!"));
}

TEST(ConnectionSetup, ASecondConnectionClearsTheOldFlags) {
    FakeConnection conn;
    CodePageFlags flags;
    // Both calls share one flags object. The first sets UseUtf8, and the second must clear it as
    // well as set UseCp1250, or both would be on.
    ConnectDatabase(conn, {{"a", "u", MYSQL4, CharsetChoice::Utf8}, ""}, flags, {});
    ConnectDatabase(conn, {{"b", "u", MYSQL4, CharsetChoice::Cp1250}, ""}, flags, {});
    EXPECT_TRUE(flags.UseCp1250);
    EXPECT_FALSE(flags.UseUtf8);
    EXPECT_EQ(conn.calls, (std::vector<std::string>{"OPEN a", "EXEC SET NAMES utf8", "CLOSE",
                                                    "OPEN b", "EXEC SET NAMES cp1250"}));
}

TEST(ConnectionSetup, ARejectedSetNamesEndsTheProcedure) {
    FakeConnection conn;
    conn.onExecute = [](const std::string&) { throw DbError("Unknown character set"); };
    CodePageFlags flags;
    EXPECT_THROW(ConnectDatabase(conn, {{"a", "u", MYSQL4, CharsetChoice::Cp1250}, ""}, flags, {}),
                 DbError);
    FakeConnection refused;
    refused.onOpen = [](auto&&...) { throw DbError("Access denied"); };
    // Both flags start as true, so finding them false afterwards shows that the call cleared them
    // before the failed open ended it.
    flags = {true, true};
    EXPECT_THROW(ConnectDatabase(refused, {{"a", "u", PGSQL8, CharsetChoice::Auto}, ""}, flags, {}),
                 DbError);
    EXPECT_FALSE(flags.UseCp1250 || flags.UseUtf8);
}

TEST(ConnectionSetup, AServerOfAnotherKindIsNamedBeforeAnythingIsSent) {
    const struct {
        ServerKind chosen;
        // MariaDB counts as a match for MYSQL4. A null warning in a row means that none is
        // expected.
        const char* dbms;  // as the drivers report it
        const char* warning;
    } cases[] = {
        {MYSQL4, "Microsoft SQL Server",
         "Zvolený typ serveru je MySQL, ale datový zdroj vede na server Microsoft SQL Server."},
        {PGSQL8, "MariaDB",
         "Zvolený typ serveru je PostgreSQL, ale datový zdroj vede na server MariaDB."},
        {MSSQL7, "PostgreSQL",
         "Zvolený typ serveru je MS SQL Server, ale datový zdroj vede na server PostgreSQL."},
        {MYSQL4, "MySQL", nullptr},
        {MYSQL4, "MariaDB", nullptr},
        {MSSQL7, "Microsoft SQL Server", nullptr},
        // Nothing known of the server: nothing to warn of.
        {PGSQL8, "", nullptr},
        {PGSQL8, "SQLite", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbms);
        FakeConnection conn;
        conn.facts.dbmsName = c.dbms;
        // Offering cp1250 keeps the missing charset warning away from the MYSQL4 rows, so a
        // warning counted below can only be about the server kind.
        conn.onSelect = [](const std::string&) { return TextRows("Charset", {"cp1250"}); };
        std::vector<std::vector<std::string>> callsAtWarning;
        std::vector<std::string> warnings;
        CodePageFlags flags;
        ConnectDatabase(conn, {{"dsn", "user", c.chosen, CharsetChoice::Auto}, ""}, flags,
                        [&](const std::string& w) {
                            warnings.push_back(w);
                            // The call log is copied at the moment of the warning. Read after
                            // ConnectDatabase returns, it would also hold the later statements and
                            // could not show the order.
                            callsAtWarning.push_back(conn.calls);
                        });
        if (!c.warning) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], W1250(c.warning));
        EXPECT_EQ(callsAtWarning[0], std::vector<std::string>{"OPEN dsn"});
        // The user may go on: the procedure completes as chosen.
        EXPECT_TRUE(flags.UseCp1250);
    }
}

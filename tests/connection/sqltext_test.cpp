// The manual tests' statements from the test page's texts: the dialects, the
// bound value, and names refused before anything is built.
#include "connection/sqltext.h"

#include <gtest/gtest.h>

#include "connection/database.h"
#include "utils/cp1250.h"

using namespace velmar;

TEST(ManualStatements, Dialects) {
    // Each value selects one builder function in the switch below.
    enum Button { Create, Drop, Insert, Delete, Select };
    // In these rows the server kind changes only CREATE and DROP: MSSQL7 puts names in brackets
    // under [dbo], and MYSQL4 adds the ENGINE clause to CREATE. A dot in an MSSQL7 name stays
    // inside the brackets, so "s.t" becomes [dbo].[s.t], one table name and not a schema with a
    // table.
    const struct {
        ServerKind kind;
        Button button;
        const char* table;
        const char* field;
        const char* sent;  // UTF-8
    } cases[] = {
        // The ordinary texts give the statements byte for byte.
        {MYSQL4, Create, "test_tab", "test_pole",
         "CREATE TABLE test_tab (test_pole varchar (255) NOT NULL DEFAULT '' PRIMARY KEY) ENGINE "
         "= INNODB"},
        {PGSQL8, Create, "test_tab", "test_pole",
         "CREATE TABLE test_tab (test_pole varchar (255) NOT NULL DEFAULT '' PRIMARY KEY)"},
        {MSSQL7, Create, "test_tab", "test_pole",
         "CREATE TABLE [dbo].[test_tab] ([test_pole] [varchar] (255) NOT NULL DEFAULT '' "
         "PRIMARY KEY)"},
        {MYSQL4, Drop, "test_tab", "", "DROP TABLE test_tab"},
        {PGSQL8, Drop, "test_tab", "", "DROP TABLE test_tab"},
        {MSSQL7, Drop, "test_tab", "", "DROP TABLE [dbo].[test_tab]"},
        {MYSQL4, Select, "test_tab", "test_pole", "SELECT test_pole FROM test_tab"},
        {MSSQL7, Select, "test_tab", "test_pole", "SELECT test_pole FROM test_tab"},
        // The value is bound: a marker stands in the statement for it.
        {MYSQL4, Insert, "test_tab", "test_pole", "INSERT INTO test_tab (test_pole) VALUES (?)"},
        {MSSQL7, Insert, "test_tab", "test_pole", "INSERT INTO test_tab (test_pole) VALUES (?)"},
        {PGSQL8, Delete, "test_tab", "test_pole", "DELETE FROM test_tab WHERE (test_pole=?)"},
        // Names of that server as they are: a schema part, Czech letters.
        {PGSQL8, Select, "public.tab_1", "_pole", "SELECT _pole FROM public.tab_1"},
        {MYSQL4, Insert, "zkouška", "žluť", "INSERT INTO zkouška (žluť) VALUES (?)"},
        {MSSQL7, Create, "s.t", "user_name",
         "CREATE TABLE [dbo].[s.t] ([user_name] [varchar] (255) NOT NULL DEFAULT '' PRIMARY "
         "KEY)"},
        // A word that is a value elsewhere is a name here.
        {MYSQL4, Select, "user", "user", "SELECT user FROM user"},
    };
    for (const auto& c : cases) {
        // The builders take names in Windows-1250, while this source is UTF-8.
        const std::string table = W1250(c.table), field = W1250(c.field);
        std::string sent;
        switch (c.button) {
            case Create:
                sent = CreateTableSql(c.kind, table, field);
                break;
            case Drop:
                // DROP takes no field, which is why its rows leave that text empty.
                sent = DropTableSql(c.kind, table);
                break;
            case Insert:
                sent = InsertSql(c.kind, table, field);
                break;
            case Delete:
                sent = DeleteSql(c.kind, table, field);
                break;
            case Select:
                sent = SelectSql(c.kind, table, field);
                break;
        }
        // The statement comes back in Windows-1250 and is converted so that it can be compared
        // with the UTF-8 literal; "zkouška" must survive both conversions.
        EXPECT_EQ(Cp1250ToUtf8(sent), c.sent);
    }
}

// The bound value: Windows-1250 as typed, or UTF-8 for a connection that
// talks it; nothing in it is escaped.
TEST(ManualStatements, BoundValueIsTheTypedText) {
    // The text mixes a letter outside ASCII with a quote, a backslash, a percent sign and a
    // question mark, characters that escaping, formatting or marker handling would alter. The
    // letter č is one byte in Windows-1250 and two in UTF-8, so the two results below differ in
    // their bytes.
    const std::string value = W1250(R"(č'\ %s?)");
    EXPECT_EQ(ToDbText(value, false), value);
    EXPECT_EQ(ToDbText(value, true), R"(č'\ %s?)");
}

TEST(ManualStatements, NamesThatAreNotPlainAreRefused) {
    // The %s marks where the refused name appears in the message. There are two reasons for a
    // refusal, the form of the name and a reserved word, and each has its own text for tables and
    // for fields.
    const std::string table =
        "Název tabulky '%s' není platný: smí obsahovat jen písmena, číslice a podtržítko a nesmí "
        "začínat číslicí; před tečkou lze uvést schéma.";
    const std::string field =
        "Název pole '%s' není platný: smí obsahovat jen písmena, číslice a podtržítko a nesmí "
        "začínat číslicí.";
    const std::string tableWord = "Název tabulky '%s' není platný: je to vyhrazené slovo SQL.";
    const std::string fieldWord = "Název pole '%s' není platný: je to vyhrazené slovo SQL.";
    // A table name may have one schema part, so "a.b.c" is refused, while a field may have none,
    // so "t.f" is refused. The word check looks at both parts of a table name ("true.t",
    // "public.user") and ignores case ("Utc_Date"). It also depends on the server: "user" is
    // refused for PGSQL8, where it would be read as the current user, but is an ordinary name for
    // MYSQL4. The characters × and the no-break space lie outside ASCII without being letters, so
    // a test for high bytes alone would let them in.
    const struct {
        ServerKind kind;
        bool isTable;
        const char* name;
        const std::string& message;
    } cases[] = {
        {PGSQL8, true, "test_tab UNION SELECT table_name FROM information_schema.tables", table},
        {MYSQL4, true, "test_tab, walk_canary", table},
        {MSSQL7, true, "t]; DROP TABLE x; --", table},
        {MYSQL4, true, "", table},
        {PGSQL8, true, "a.b.c", table},
        {PGSQL8, true, "s.", table},
        {MYSQL4, true, ".t", table},
        {MYSQL4, true, "`t`", table},
        {PGSQL8, true, "\"t\"", table},
        {MYSQL4, true, "t--", table},
        {MYSQL4, true, "t;", table},
        {MYSQL4, true, "1t", table},
        {PGSQL8, true, "t\t", table},
        {MYSQL4, true, "t×", table},
        {MYSQL4, true, "t\u00A0u", table},
        {PGSQL8, true, "true.t", tableWord},
        {PGSQL8, true, "public.user", tableWord},
        {MYSQL4, false, "1=1 OR test_pole", field},
        {MYSQL4, false, "", field},
        {PGSQL8, false, "t.f", field},
        {MSSQL7, false, "f]", field},
        {MYSQL4, false, "123", field},
        {MYSQL4, false, "0x41", field},
        {PGSQL8, false, "f$", field},
        {MSSQL7, false, "@@version", field},
        {MYSQL4, false, "f'", field},
        {MYSQL4, false, "TRUE", fieldWord},
        {MYSQL4, false, "current_user", fieldWord},
        {MYSQL4, false, "Utc_Date", fieldWord},
        {PGSQL8, false, "null", fieldWord},
        {PGSQL8, false, "user", fieldWord},
        {PGSQL8, false, "current_catalog", fieldWord},
        {MSSQL7, false, "SYSTEM_USER", fieldWord},
    };
    for (const auto& c : cases) {
        const std::string name = W1250(c.name);
        // The name is already in Windows-1250, so only the text on either side of the marker is
        // converted; +2 skips the two characters of %s. For the field "f]" this gives "Název pole
        // '", then "f]", then "' není platný" and the rest.
        const std::string expected = W1250(c.message.substr(0, c.message.find("%s"))) + name +
                                     W1250(c.message.substr(c.message.find("%s") + 2));
        // Returns true only if the builder threw DbError. A wrong message is reported by EXPECT_EQ
        // but still counts as a refusal, so a missing exception and a wrong text show up as
        // separate failures.
        const auto refused = [&](auto build) {
            try {
                build();
            } catch (const DbError& e) {
                EXPECT_EQ(e.what(), expected) << c.name;
                return true;
            }
            return false;
        };
        // Every statement that takes the name refuses it, before any value.
        if (c.isTable) {
            // The field is the valid "f" throughout, so a refusal can only come from the table
            // name. The direct check runs first, then the builders, which must give the same
            // message.
            EXPECT_TRUE(refused([&] { RequireTableName(c.kind, name); })) << c.name;
            EXPECT_TRUE(refused([&] { CreateTableSql(c.kind, name, "f"); })) << c.name;
            EXPECT_TRUE(refused([&] { DropTableSql(c.kind, name); })) << c.name;
            EXPECT_TRUE(refused([&] { InsertSql(c.kind, name, "f"); })) << c.name;
            EXPECT_TRUE(refused([&] { SelectSql(c.kind, name, "f"); })) << c.name;
        } else {
            // Here the table is the valid "t", so the field name alone can cause the refusal.
            EXPECT_TRUE(refused([&] { RequireFieldName(c.kind, name); })) << c.name;
            EXPECT_TRUE(refused([&] { CreateTableSql(c.kind, "t", name); })) << c.name;
            EXPECT_TRUE(refused([&] { DeleteSql(c.kind, "t", name); })) << c.name;
            EXPECT_TRUE(refused([&] { SelectSql(c.kind, "t", name); })) << c.name;
        }
    }
}

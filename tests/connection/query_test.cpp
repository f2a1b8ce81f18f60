/*
 * Checks how single database values convert between types, and how a query moves through its rows.
 * The query test takes its rows from a fake connection's select callback, which is set before
 * Open() asks for them.
 */
#include <gtest/gtest.h>

#include "connection/database.h"
#include "support/fake_connection.h"
#include "utils/cp1250.h"

using namespace velmar;
using velmar::testing::FakeConnection;

TEST(Field, ConversionsKeepTheOwnType) {
    EXPECT_EQ(Field::Integer(56).AsString(), "56");
    EXPECT_EQ(Field::Float(56.0).AsString(), "56");
    // Halves go to the even neighbour: 56.5 gives 56 and 57.5 gives 58. Truncation would fail the
    // second, rounding half up the first.
    EXPECT_EQ(Field::Float(56.5).AsInteger(), 56);
    EXPECT_EQ(Field::Float(57.5).AsInteger(), 58);
    EXPECT_EQ(Field::Float(56.5).AsFloat(), 56.5);
    EXPECT_EQ(Field::Text("-1424831182").AsInteger(), -1424831182);
    EXPECT_EQ(Field::Text(" 12.5").AsFloat(), 12.5);
    // Days count from 1899-12-30, so 38046 is 2004-02-29 and .5 is noon.
    EXPECT_EQ(Field::DateTime(38046.5).AsString(), "2004-02-29 12:00:00");
    EXPECT_THROW(Field::Text("abc").AsInteger(), DbError);
    EXPECT_THROW(Field::Text("99999999999").AsInteger(), DbError);
}

TEST(Field, NullNeverCrashes) {
    const Field null = Field::Null();
    EXPECT_EQ(null.AsString(), "");
    EXPECT_EQ(null.AsInteger(), 0);
    EXPECT_EQ(null.AsFloat(), 0.0);
    EXPECT_THROW(null.AsVariantText(), DbError);
}

TEST(Query, WalksAResultReadInFull) {
    FakeConnection conn;
    conn.onSelect = [](const std::string&) {
        ResultSet r;
        r.columns = {"TABLE_OWNER", "TABLE_NAME"};
        r.rows = {{Field::Text("dbo"), Field::Text("a")}, {Field::Text("dbo"), Field::Text("b")}};
        return r;
    };
    Query q(&conn);
    q.SetSql("sp_tables");
    EXPECT_EQ(q.SqlText(), "sp_tables\r\n");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("table_name").AsString(), "a");
    q.Next();
    EXPECT_EQ(q.Fields(1).AsString(), "b");
    q.Next();
    EXPECT_TRUE(q.Eof());
    // The second Next() moved past the last row, so even a valid column index throws.
    EXPECT_THROW(q.Fields(0), DbError);
    EXPECT_THROW(q.FieldByName("nope"), DbError);
    EXPECT_THROW(q.Fields(5), DbError);
    Query unbound(nullptr);
    EXPECT_THROW(unbound.Open(), DbError);
}

/*
 * Runs the row-reading helpers against a database from the fixture and compares their results and
 * error texts exactly. The cases build on one another's subject: first the column list and the
 * record read from it, then queries and scalars whose failures carry a step's prefix, and last a
 * savepoint inside a transaction. Several expectations rest on the fixture's first account, id 1,
 * "admin" in both name and role.
 */
#include <gtest/gtest.h>

#include "database/rows.h"
#include "database/sql.h"
#include "model/account.h"
#include "testing/database_fixture.h"
#include "testing/error_of.h"

namespace velmora::database {
namespace {

using velmora::testing::errorOf;

class RowsTest : public velmora::testing::DatabaseTest {};

TEST_F(RowsTest, RecordsReadTheirOwnColumnsInOrderAndSkipDerivedOnes) {
  EXPECT_EQ(selectList<model::SysUser>(), "id, username, password_hash, role, enable, create_time");
  // roleName is derived by the service, so it has no column and the count leaves it out.
  EXPECT_EQ(selectList<model::UserItem>(), "id, username, role, enable, create_time");
  EXPECT_EQ(columnCount<model::UserItem>(), 5);
  // An override replaces the column's text but keeps its place, so reading by index still lines
  // up.
  EXPECT_EQ(selectList<model::UserItem>({{"role", "upper(role)"}}), "id, username, upper(role), enable, create_time");

  auto conn = connect();
  // Columns after the record's own are read by index past columnCount.
  Statement query(conn, "SELECT " + selectList<model::UserItem>() + ", 'tail' FROM sys_user WHERE id = 1");
  ASSERT_TRUE(query.step());
  const auto item = readRecord<model::UserItem>(query);
  EXPECT_EQ(item.id, 1);
  EXPECT_EQ(item.username, "admin");
  EXPECT_EQ(item.role, "admin");
  EXPECT_EQ(item.roleName, "");
  EXPECT_EQ(item.enable, 1);
  EXPECT_TRUE(item.createTime.valid);
  // Indexes start at 0, so the five columns of the record take 0 to 4 and 'tail' sits at 5.
  EXPECT_EQ(query.columnText(columnCount<model::UserItem>()), "tail");
}

TEST_F(RowsTest, QueryPrefixesItsStartButPassesARowsFailureOnUnchanged) {
  {
    auto conn = connect();
    // SQLite keeps this text in a DATETIME column as it is, so the bad value shows up only when it
    // is read.
    Statement(conn, "INSERT INTO sys_user (username, password_hash, create_time) VALUES ('b', 'x', 'not a time')").run();
  }
  auto conn = connect();
  EXPECT_EQ(errorOf([&] { Query(conn, "查询账号列表失败", "SELECT x FROM nowhere"); }),
            "查询账号列表失败: no such table: nowhere");

  // The first row is fine; the second holds a time no stored form reads.
  Query query(conn, "查询账号列表失败", "SELECT id, create_time FROM sys_user WHERE id >= ? ORDER BY id", 1);
  ASSERT_TRUE(query.next());
  EXPECT_TRUE(query.row().columnTime(1).valid);
  ASSERT_TRUE(query.next());
  const std::string rowFailure = errorOf([&] { query.row().columnTime(1); });
  // Finding the text at position 0 proves that the query's own prefix was not put in front.
  EXPECT_EQ(rowFailure.rfind("读取时间失败", 0), 0u) << rowFailure;
  EXPECT_FALSE(query.next());
}

TEST_F(RowsTest, ScalarAndPrefixHelpersTouchOnlyFailures) {
  auto conn = connect();
  EXPECT_EQ(scalarInt(conn, "统计客户数量失败", "SELECT COUNT(*) FROM sys_user WHERE role = ?", "admin"), 1);
  // No matching row gives 0, the same as a stored zero.
  EXPECT_EQ(scalarInt(conn, "统计客户数量失败", "SELECT id FROM sys_user WHERE id = ?", 999), 0);
  EXPECT_EQ(errorOf([&] { scalarInt(conn, "统计客户数量失败", "SELECT COUNT(*) FROM missing"); }),
            "统计客户数量失败: no such table: missing");
  EXPECT_EQ(withPrefix("步骤失败", [] { return 7; }), 7);
}

TEST_F(RowsTest, ASavepointUndoesOneStepAndTheTransactionGoesOn) {
  auto conn = connect();
  Transaction transaction(conn);
  {
    Savepoint kept(conn);
    Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('kept', 1)").run();
    kept.release();
  }
  {
    Savepoint undone(conn);
    Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('undone', 1)").run();
    // Left without release, as when the row's next statement throws.
  }
  transaction.commit();
  Statement names(conn, "SELECT group_concat(name) FROM customer");
  ASSERT_TRUE(names.step());
  // Had the second insert survived, group_concat would have given both names joined by a comma.
  EXPECT_EQ(names.columnText(0), "kept");
}

}  // namespace
}  // namespace velmora::database

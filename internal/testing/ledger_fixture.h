#pragma once
// A fresh ledger for service tests: the store in a temporary directory, a Service, and ways to be
// signed in as the administrator or as a staff user, and to put rows in place without going through
// the operations under test. Sign-in here sets the snapshot directly: a bcrypt check per test would
// cost more than the test.
#include <cstdint>
#include <string>

#include "database/rows.h"
#include "database/sql.h"
#include "model/account.h"
#include "service/frame.h"
#include "service/service.h"
#include "testing/database_fixture.h"

namespace velmora::testing {

class LedgerTest : public DatabaseTest {
 protected:
  // The seeded administrator "admin" (id 1).
  std::int64_t signInAdmin() { return signInAs(1); }

  // Signs in as the account with this id, as it is stored.
  std::int64_t signInAs(std::int64_t userId) {
    auto conn = database::connect();
    database::Statement query(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = ?");
    query.bind(1, userId);
    if (!query.step()) throw Error("no such account in the test ledger");
    service::SetUser(database::readRecord<model::SysUser>(query));
    return userId;
  }

  // A new account (staff unless told otherwise), enabled; its password cannot be used to sign in.
  std::int64_t addUser(const std::string& username, const std::string& role = "staff") {
    auto conn = database::connect();
    database::Statement insert(conn, "INSERT INTO sys_user (username, password_hash, role) VALUES (?, 'x', ?)");
    insert.bindAll(username, role).run();
    return insert.lastInsertId();
  }

  // A new staff account, signed in.
  std::int64_t signInStaff(const std::string& username = "staff1") { return signInAs(addUser(username)); }

  // A customer row owned by ownerId, with the defaults of the schema for what is not given.
  std::int64_t addCustomer(std::int64_t ownerId, const std::string& name = "测试客户") {
    auto conn = database::connect();
    database::Statement insert(conn, "INSERT INTO customer (name, owner_user_id) VALUES (?, ?)");
    insert.bindAll(name, ownerId).run();
    return insert.lastInsertId();
  }

  // A project row of a customer owned by ownerId.
  std::int64_t addProject(std::int64_t customerId, std::int64_t ownerId, const std::string& name = "测试项目",
                          double contractAmount = 0) {
    auto conn = database::connect();
    database::Statement insert(
        conn, "INSERT INTO project (customer_id, project_name, owner_user_id, contract_amount) VALUES (?, ?, ?, ?)");
    insert.bindAll(customerId, name, ownerId, contractAmount).run();
    return insert.lastInsertId();
  }

  // Runs SQL that binds nothing and answers the first column of its first row (0 when none).
  std::int64_t count(const std::string& sql) {
    auto conn = database::connect();
    database::Statement query(conn, sql);
    return query.step() ? query.columnInt(0) : 0;
  }

  service::Service svc;
};

}  // namespace velmora::testing

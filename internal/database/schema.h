#pragma once
// Version 1 of the schema: the nine tables of the ledger, then their eleven indexes. Every later
// change is a step of its own (schema_steps.cpp); these statements never change.
namespace velmora::database {

// IF NOT EXISTS, because a first start cut short leaves some of the tables behind and the next
// start, finding no version in the file, runs this step again over them.
inline constexpr const char* kVersion1Statements[] = {
    R"(CREATE TABLE IF NOT EXISTS sys_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'staff',
  enable INTEGER NOT NULL DEFAULT 1,
  create_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS customer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT '潜在客户',
  contact_name TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  level TEXT NOT NULL DEFAULT 'C',
  owner_user_id INTEGER NOT NULL,
  remark TEXT NOT NULL DEFAULT '',
  create_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  is_delete INTEGER NOT NULL DEFAULT 0
))",
    R"(CREATE TABLE IF NOT EXISTS customer_follow (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL,
  follow_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  follow_type TEXT NOT NULL DEFAULT '电话',
  content TEXT NOT NULL DEFAULT '',
  next_visit_time TEXT NOT NULL DEFAULT '',
  attachment_path TEXT NOT NULL DEFAULT '',
  create_user_id INTEGER NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS customer_quote (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL,
  quote_name TEXT NOT NULL,
  quote_amount REAL NOT NULL DEFAULT 0,
  quote_date TEXT NOT NULL DEFAULT '',
  version TEXT NOT NULL DEFAULT 'V1',
  file_path TEXT NOT NULL DEFAULT '',
  create_user_id INTEGER NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS project (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL,
  project_name TEXT NOT NULL,
  contract_no TEXT NOT NULL DEFAULT '',
  contract_amount REAL NOT NULL DEFAULT 0,
  sign_date TEXT NOT NULL DEFAULT '',
  owner_user_id INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT '洽谈中',
  remark TEXT NOT NULL DEFAULT '',
  create_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  is_delete INTEGER NOT NULL DEFAULT 0
))",
    R"(CREATE TABLE IF NOT EXISTS project_payment_plan (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  plan_date TEXT NOT NULL DEFAULT '',
  plan_amount REAL NOT NULL DEFAULT 0
))",
    R"(CREATE TABLE IF NOT EXISTS project_payment_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  real_date TEXT NOT NULL DEFAULT '',
  real_amount REAL NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT ''
))",
    R"(CREATE TABLE IF NOT EXISTS project_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  log_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  content TEXT NOT NULL DEFAULT '',
  attachment_path TEXT NOT NULL DEFAULT '',
  create_user_id INTEGER NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS project_attachment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  save_path TEXT NOT NULL,
  file_size INTEGER NOT NULL DEFAULT 0,
  upload_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
))",
    "CREATE INDEX IF NOT EXISTS idx_customer_owner ON customer(owner_user_id)",
    "CREATE INDEX IF NOT EXISTS idx_customer_delete ON customer(is_delete)",
    "CREATE INDEX IF NOT EXISTS idx_follow_customer ON customer_follow(customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_follow_next_visit ON customer_follow(next_visit_time)",
    "CREATE INDEX IF NOT EXISTS idx_quote_customer ON customer_quote(customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_project_customer ON project(customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_project_owner ON project(owner_user_id)",
    "CREATE INDEX IF NOT EXISTS idx_plan_project ON project_payment_plan(project_id)",
    "CREATE INDEX IF NOT EXISTS idx_record_project ON project_payment_record(project_id)",
    "CREATE INDEX IF NOT EXISTS idx_log_project ON project_log(project_id)",
    "CREATE INDEX IF NOT EXISTS idx_attach_project ON project_attachment(project_id)",
};

}  // namespace velmora::database

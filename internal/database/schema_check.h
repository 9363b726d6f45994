#pragma once
// Whether a database file holds this program's ledger, asked before the file is used: a package's
// database is checked before it replaces the live one.
#include <string>

namespace velmora::database {

struct SchemaCheck {
  int version = 0;       // the file's user_version
  std::string mismatch;  // empty when the file fits; otherwise why not, in the user's words
  bool fits() const { return mismatch.empty(); }
};

// Reads the file at path as it stands, read-only (journal files beside it are neither read nor
// made). It fits when its version is one this program knows (an older one is brought up to date
// when it is opened) and it holds the nine tables of the ledger with every column the schema's
// first version gives them; tables and columns beyond those are fine. The mismatches, in
// the order they are looked for:
//   "数据库来自更新版本的本软件，请先升级本软件", "不是本软件的数据库（版本号 N 无效）",
//   "不是本软件的数据库（没有任何表）", "不是本软件的数据库（没有本软件的表）",
//   "不是本软件的数据库（缺少表 A、B）", "不是本软件的数据库（表 T 缺少列 A、B；表 U 缺少列 C）".
// Throws velmora::Error with the cause when the file cannot be read.
SchemaCheck checkSchema(const std::string& path);

}  // namespace velmora::database

#pragma once
// Plain Chinese causes for the errors the operating system and SQLite report, so a message such as
// "复制文件失败 D:\报价单.pdf: 磁盘空间不足" tells the user what to do instead of quoting the C library.
#include <string>

namespace velmora {

// The cause of an errno value. The common ones (disk full, read-only, no permission, file in use,
// missing file, too large, name too long, too many open files, I/O error) have a text of their own;
// the rare rest keep the system's own description inside "系统错误（…）".
std::string osErrorCause(int errnum);

// The cause of an SQLite result code (primary or extended: only the low byte is read, as the
// primary code lives there). Answers the empty text where SQLite's own message says more than a
// general cause could (constraint failures, SQL errors, …): the caller keeps sqlite3_errmsg then.
std::string sqliteCause(int resultCode);

}  // namespace velmora

#pragma once
// The ledger's own files are never the target of a write the user points somewhere: a copy, a
// workbook or a backup saved onto the database, its journal files, the lock, a restore's journal
// or staging, or into the attachment tree would destroy what the program is keeping.
#include <string_view>

namespace velmora::service {

// The message of a refused target.
inline constexpr std::string_view kDataSetTarget = "不能保存到墨衡簿自己的数据文件或附件目录，请选择其他位置";

// Throws kDataSetTarget when writing the file target (or into the folder target) would touch the
// data set, by whatever spelling of the path; otherwise does nothing and touches nothing.
void refuseDataSetTarget(std::string_view target);

}  // namespace velmora::service

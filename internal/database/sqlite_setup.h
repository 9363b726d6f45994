#pragma once

namespace velmora::database {

// The process-wide settings of the SQLite library, made once before the first connection opens
// (SQLite takes them only before it starts). Every place that opens a connection calls it first.
void configureSqlite() noexcept;

}  // namespace velmora::database

#pragma once
// Internal to the database layer: a connection of its own to a database file that is only to be
// looked at, such as the one a backup package brings, before anything depends on it.
#include <memory>
#include <string>

#include "database/handle.h"

namespace velmora::database {

// Opens the file at path read-only and immutable: no lock is taken and no journal file beside it
// is read or made, so what is read is the file alone, as it will be used once it is moved into
// place, and nothing is written. The connection closes with the handle. Throws velmora::Error with
// the cause ("路径含有空字符", or what the opening reports).
std::shared_ptr<Handle> openReadOnly(const std::string& path);

}  // namespace velmora::database

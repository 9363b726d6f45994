/*
 * Gathers the paths, names and name prefixes that belong to the data set, then throws when a
 * user's target reaches one of them. The list is built anew from the current database path and
 * attachment root on each call, so nothing here can go stale. Comparing paths is left to
 * platform::reachesGuarded.
 */
#include "service/data_set_guard.h"

#include <filesystem>
#include <string>

#include "base/error.h"
#include "database/database.h"
#include "database/journal_files.h"
#include "platform/data_swap.h"
#include "platform/fs.h"
#include "platform/guarded_places.h"
#include "platform/instance_lock.h"
#include "service/attachment.h"

namespace velmora::service {
namespace {

namespace fs = std::filesystem;

platform::GuardedPlaces dataSetPlaces() {
  platform::GuardedPlaces guarded;
  const std::string database = database::databasePath();
  if (!database.empty()) {
    const fs::path db = platform::pathFromUtf8(database);
    const std::string name = platform::pathToUtf8(db.filename());
    // A bare file name has an empty parent path, so the current directory stands in for it.
    guarded.directory = db.parent_path().empty() ? fs::path(".") : db.parent_path();
    guarded.names = {name};
    for (auto& journal : database::journalFileNames(name)) guarded.names.push_back(std::move(journal));
    guarded.names.push_back(platform::InstanceLock::kFileName);
    guarded.names.push_back(std::string(platform::kSwapJournalName));
    guarded.prefixes = {std::string(platform::kStagingPrefix)};
    for (const auto& each : guarded.names) guarded.places.push_back(guarded.directory / platform::pathFromUtf8(each));
  }
  const std::string root = attachmentRoot();
  if (!root.empty()) {
    const fs::path rootPath = platform::pathFromUtf8(root);
    guarded.places.push_back(rootPath);
    // By name too, for the moments the tree is away (a restore that has moved it aside).
    fs::path name = rootPath.lexically_normal();
    // A root ending in a separator has an empty filename: "data/attachment/" becomes
    // "data/attachment" here, so the name below is "attachment".
    if (name.filename().empty()) name = name.parent_path();
    // Names count only inside the database's folder, so a tree kept elsewhere is guarded by its
    // path alone.
    if (!guarded.directory.empty() && name.parent_path() == guarded.directory.lexically_normal()) {
      guarded.names.push_back(platform::pathToUtf8(name.filename()));
    }
  }
  return guarded;
}

}  // namespace

void refuseDataSetTarget(std::string_view target) {
  if (platform::reachesGuarded(platform::pathFromUtf8(target), dataSetPlaces())) throw Error(std::string(kDataSetTarget));
}

}  // namespace velmora::service

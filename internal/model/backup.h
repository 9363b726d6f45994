#pragma once
// The answers of a backup and a restore.
#include <cstdint>
#include <string>

#include "model/record.h"

namespace velmora::model {

struct BackupResult {
  std::string filePath;  // the chosen directory joined with the package name
  std::int64_t fileSize = 0;
};

template <>
struct RecordFields<BackupResult> {
  static constexpr auto fields =
      std::make_tuple(field("filePath", &BackupResult::filePath), field("fileSize", &BackupResult::fileSize));
};

struct RestoreResult {
  std::string filePath;  // the package path as received, trimmed
};

template <>
struct RecordFields<RestoreResult> {
  static constexpr auto fields = std::make_tuple(field("filePath", &RestoreResult::filePath));
};

}  // namespace velmora::model

#pragma once
// The answers of a backup, a restore and the question how packages are sealed.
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

// Never the pass phrase itself: only whether it is the one every copy of the program knows.
struct BackupStatus {
  bool builtInPassphrase = false;
};

template <>
struct RecordFields<BackupStatus> {
  static constexpr auto fields = std::make_tuple(field("builtInPassphrase", &BackupStatus::builtInPassphrase));
};

}  // namespace velmora::model

#pragma once
// The answer of an upload; the stored rows themselves are ProjectAttachment (project.h).
#include <cstdint>
#include <string>

#include "model/record.h"

namespace velmora::model {

struct UploadResult {
  std::string fileName;    // the sanitized name, without the stamp
  std::string savePath;    // "attachment\project\12\20250301083000_报价单.pdf"
  std::int64_t fileSize = 0;
  std::string uploadTime;  // local "YYYY-MM-DD HH:MM:SS" of the answer
};

template <>
struct RecordFields<UploadResult> {
  static constexpr auto fields = std::make_tuple(
      field("fileName", &UploadResult::fileName), field("savePath", &UploadResult::savePath),
      field("fileSize", &UploadResult::fileSize), field("uploadTime", &UploadResult::uploadTime));
};

}  // namespace velmora::model

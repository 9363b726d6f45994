#pragma once
// Putting a staged data set in place of the live one by renames inside the data directory, with a
// journal that lets the next start undo a swap cut short by a crash or a power cut. Every step is a
// rename, so undoing is running the renames backwards; doing that twice does no harm.
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The journal's name in the data directory. Present: a swap has begun and not been committed.
inline constexpr std::string_view kSwapJournalName = "velmora.restore-journal";
// Staging directories in the data directory are named this + six random characters.
inline constexpr std::string_view kStagingPrefix = "zvr_restore_";

struct SwapPlan {
  struct Move {
    std::string from;  // relative to the data directory
    std::string to;
    bool attachments = false;  // part of the attachment tree (only for the caller's message)
  };
  std::vector<Move> moves;
  // Names that did not exist before the swap: whatever stands there after an undo came with the
  // new data set (the journal files of a database opened on it) and is removed.
  std::vector<std::string> absent;
};

// A directory for staging in the data directory, removed with everything in it when the object
// ends, unless keep() was called (an undo that failed leaves the old files in it for the next
// start). Throws "创建临时目录失败: cause".
class StagingDir {
 public:
  explicit StagingDir(const std::filesystem::path& dataDir);
  ~StagingDir();
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// A move of beginSwap that failed; text() is the files seam's message.
class SwapMoveFailed : public std::exception {
 public:
  SwapMoveFailed(std::string text, bool attachments) : text_(std::move(text)), attachments_(attachments) {}
  const std::string& text() const { return text_; }
  bool attachments() const { return attachments_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
  bool attachments_;
};

// Writes the journal (flushed to the disk), then makes the moves in order. Throws the files
// seam's message when the journal cannot be written, SwapMoveFailed for a move; the caller then
// calls undoSwap.
void beginSwap(const std::filesystem::path& dataDir, const SwapPlan& plan);
// Runs the moves backwards where they were made, removes what the plan names as absent and then
// the journal (written again first if a commit had removed it). Throws the files seam's message when a step fails; the journal then stays.
void undoSwap(const std::filesystem::path& dataDir, const SwapPlan& plan);
// The swap stands: flushes both directories and removes the journal. Throws the files seam's
// message; the caller then undoes the swap.
void commitSwap(const std::filesystem::path& dataDir, const std::filesystem::path& stagingDir);

// At start, before the database is opened: undoes a swap whose journal is present, then removes
// staging directories left by a run that ended, and the temporary of a journal it was writing. Throws the files seam's message when the undo
// fails (the program must not start on a mixed data set).
void recoverInterruptedSwap(const std::filesystem::path& dataDir);

// Flushes a directory's entries (renames in it) to the disk. Throws "同步目录失败 DIR: cause".
void syncDirectory(const std::filesystem::path& dir);

}  // namespace velmora::platform

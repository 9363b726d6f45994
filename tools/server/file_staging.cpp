/*
 * Stages files on their way into and out of the server, in one folder per session under a common
 * root. An upload goes through beginUpload, write and finish, and only then can takeUpload find it
 * by its handle. A download is offered under a random id and taken once, by the session it was
 * offered to. Taking an entry removes it from its map but leaves the file on disk until discard or
 * endSession removes it. One mutex guards both maps, and files are deleted outside it.
 */
#include "file_staging.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "secure_token.h"
#include "upload_name.h"

namespace velmora::server {
namespace fs = std::filesystem;
namespace {

namespace ops = platform::file_ops;

[[noreturn]] void writeFailed(int err) {
  if (err == ENOSPC || err == EDQUOT) throw Error("服务器磁盘空间不足，上传失败");
  throw Error::wrap("保存上传文件失败", std::strerror(err));
}

// With the session id in the key, a handle used by another session finds nothing, and one
// session's uploads sit next to each other in the map.
std::string uploadKey(const std::string& sessionId, std::string_view id) { return sessionId + "/" + std::string(id); }

void makeFolder(const fs::path& folder) {
  // An existing folder is fine: the session's folder is asked for again with each upload and
  // download.
  if (ops::mkdir(folder, 0700) != 0 && errno != EEXIST) writeFailed(errno);
}

}  // namespace

FileStaging::FileStaging(fs::path root, std::uint64_t uploadLimitBytes, std::chrono::milliseconds downloadLife)
    : root_(std::move(root)), uploadLimit_(uploadLimitBytes), downloadLife_(downloadLife) {
  std::error_code ec;
  // What an earlier run left (it may have ended without cleaning up) is nobody's any more.
  fs::remove_all(root_, ec);
  fs::create_directories(root_, ec);
  if (ec) throw Error::wrap("创建服务器暂存目录失败", ec.message());
  fs::permissions(root_, fs::perms::owner_all, ec);
}

fs::path FileStaging::sessionFolder(const std::string& sessionId) const { return root_ / sessionId; }

FileStaging::Upload::Upload(FileStaging& staging, std::string sessionId, std::string id, fs::path folder, fs::path file)
    : staging_(&staging),
      sessionId_(std::move(sessionId)),
      id_(std::move(id)),
      folder_(std::move(folder)),
      file_(std::move(file)) {}

FileStaging::Upload::Upload(Upload&& other) noexcept
    : staging_(other.staging_),
      sessionId_(std::move(other.sessionId_)),
      id_(std::move(other.id_)),
      folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      fd_(std::move(other.fd_)),
      written_(other.written_),
      finished_(other.finished_) {
  other.finished_ = true;  // the moved-from one has nothing left to remove
}

// An upload abandoned before finish() succeeds, for instance when write() throws, takes its folder
// with it.
FileStaging::Upload::~Upload() {
  fd_.reset();
  if (!finished_ && staging_ != nullptr && !folder_.empty()) discard(folder_);
}

void FileStaging::Upload::write(const char* data, std::size_t size) {
  // Checked before writing, so a piece that would pass the limit is refused whole: with a limit of
  // 10 bytes and 8 written, 3 more are turned away and written_ stays 8.
  if (written_ + size > staging_->uploadLimit_) {
    throw Error("上传的文件过大（上限 " + std::to_string(staging_->uploadLimit_ >> 20) + " MB）");
  }
  if (!ops::writeAll(fd_.get(), data, size)) writeFailed(errno);
  written_ += size;
}

std::string FileStaging::Upload::finish() {
  // The entry is published only after the data is flushed and the file closed. A failure in either
  // throws while finished_ is still unset, and the destructor then removes the folder.
  if (ops::fsync(fd_.get()) != 0) writeFailed(errno);
  if (fd_.close() != 0) writeFailed(errno);
  {
    std::lock_guard lock(staging_->mutex_);
    staging_->uploads_[uploadKey(sessionId_, id_)] = file_;
  }
  finished_ = true;
  return std::string(kUploadPrefix) + id_;
}

FileStaging::Upload FileStaging::beginUpload(const std::string& sessionId, std::string_view name) {
  const std::string safe = safeUploadName(name);
  if (safe.empty()) throw Error("上传文件名无效");
  const std::string id = browser_host::randomHex(12);
  makeFolder(sessionFolder(sessionId));
  const fs::path folder = sessionFolder(sessionId) / ("up-" + id);
  makeFolder(folder);
  // Built before the file is opened, so that a failed open is cleaned up by its destructor.
  Upload upload(*this, sessionId, id, folder, folder / platform::pathFromUtf8(safe));
  upload.fd_ = ops::Fd(ops::open(upload.file_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!upload.fd_.valid()) writeFailed(errno);
  return upload;
}

std::optional<fs::path> FileStaging::takeUpload(const std::string& sessionId, std::string_view handle) {
  if (!handle.starts_with(kUploadPrefix)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = uploads_.find(uploadKey(sessionId, handle.substr(kUploadPrefix.size())));
  if (it == uploads_.end()) return std::nullopt;
  fs::path file = it->second;
  uploads_.erase(it);
  return file;
}

fs::path FileStaging::freshFolder(const std::string& sessionId) {
  makeFolder(sessionFolder(sessionId));
  const fs::path folder = sessionFolder(sessionId) / ("dl-" + browser_host::randomHex(12));
  makeFolder(folder);
  return folder;
}

// The file should be alone in its folder, as one placed in a freshFolder() is, because discard()
// removes the whole parent folder of a file.
std::string FileStaging::offerDownload(const std::string& sessionId, const fs::path& file) {
  const std::string id = browser_host::randomHex(16);
  std::lock_guard lock(mutex_);
  downloads_[id] = Offered{sessionId, file, std::chrono::steady_clock::now() + downloadLife_};
  return "/download/" + id;
}

std::optional<fs::path> FileStaging::takeDownload(const std::string& sessionId, std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto it = downloads_.find(id);
  // Another session's id gets the same answer as an unknown one, and the offer stays for its
  // owner.
  if (it == downloads_.end() || it->second.sessionId != sessionId) return std::nullopt;
  fs::path file = it->second.file;
  downloads_.erase(it);
  return file;
}

void FileStaging::discard(const fs::path& fileOrFolder) {
  std::error_code ec;
  // A staged file sits alone in a folder made for it: the folder goes with it.
  const fs::path folder = fs::is_directory(fileOrFolder, ec) ? fileOrFolder : fileOrFolder.parent_path();
  fs::remove_all(folder, ec);
}

void FileStaging::endSession(const std::string& sessionId) {
  {
    std::lock_guard lock(mutex_);
    const std::string prefix = sessionId + "/";
    // Starts at the first key not below the prefix and stops at the first without it. The slash
    // keeps session "s1" from matching "s10/...".
    for (auto it = uploads_.lower_bound(prefix); it != uploads_.end() && it->first.starts_with(prefix);) {
      it = uploads_.erase(it);
    }
    // Downloads are keyed by their random id alone, so the whole map has to be searched.
    for (auto it = downloads_.begin(); it != downloads_.end();) {
      it = it->second.sessionId == sessionId ? downloads_.erase(it) : std::next(it);
    }
  }
  std::error_code ec;
  fs::remove_all(sessionFolder(sessionId), ec);
}

void FileStaging::sweep() {
  // Paths are gathered under the lock and deleted after it is released, so slow disk work does not
  // hold up other requests.
  std::vector<fs::path> expired;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = downloads_.begin(); it != downloads_.end();) {
      if (it->second.until <= now) {
        expired.push_back(it->second.file);
        it = downloads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& file : expired) discard(file);
}

}  // namespace velmora::server

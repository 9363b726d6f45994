#pragma once
// Where the team server keeps the files that cross the network: uploads, each in its session's
// folder until the call that uses it has run, and the files calls write for the browser to
// download, each handed out once. Everything lives under one folder of the data directory,
// emptied at start, and a session's part goes when the session ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace velmora::server {

inline constexpr std::string_view kUploadPrefix = "upload:";
inline constexpr std::string_view kDownloadPrefix = "download:";

class FileStaging {
 public:
  // The folder is made (and emptied of an earlier run's files) at once.
  FileStaging(std::filesystem::path root, std::uint64_t uploadLimitBytes, std::chrono::milliseconds downloadLife);

  // One upload being written; removed again unless it is finished.
  class Upload {
   public:
    Upload(Upload&& other) noexcept;
    Upload& operator=(Upload&&) = delete;
    ~Upload();
    // Throws velmora::Error ("上传的文件过大…", "服务器磁盘空间不足，上传失败", …).
    void write(const char* data, std::size_t size);
    // Answers the handle "upload:<id>" the session names the file by.
    std::string finish();

   private:
    friend class FileStaging;
    Upload(FileStaging& staging, std::string sessionId, std::string id, std::filesystem::path folder,
           std::filesystem::path file);
    FileStaging* staging_;
    std::string sessionId_;
    std::string id_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    platform::file_ops::Fd fd_;
    std::uint64_t written_ = 0;
    bool finished_ = false;
  };

  // Throws velmora::Error ("上传文件名无效" and the write failures above).
  Upload beginUpload(const std::string& sessionId, std::string_view name);
  // The staged file of the handle, for one call: it is no longer the session's after this.
  // Nothing for a handle of another session, a used or unknown one.
  std::optional<std::filesystem::path> takeUpload(const std::string& sessionId, std::string_view handle);

  // A fresh empty folder in the session's part, for a call to write into.
  std::filesystem::path freshFolder(const std::string& sessionId);
  // Offers the file to its session as a download, answering its address "/download/<id>".
  std::string offerDownload(const std::string& sessionId, const std::filesystem::path& file);
  // The file of a download address's id, handed out once; nothing when it is another session's,
  // used or expired.
  std::optional<std::filesystem::path> takeDownload(const std::string& sessionId, std::string_view id);

  // Removes a staged file and the folder it was made in (the folder of an upload or a fresh one).
  static void discard(const std::filesystem::path& fileOrFolder);
  // Removes the session's part and forgets its uploads and downloads.
  void endSession(const std::string& sessionId);
  // Removes the downloads not taken within their time.
  void sweep();

  std::uint64_t uploadLimitBytes() const { return uploadLimit_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  struct Offered {
    std::string sessionId;
    std::filesystem::path file;
    std::chrono::steady_clock::time_point until;
  };
  std::filesystem::path sessionFolder(const std::string& sessionId) const;

  const std::filesystem::path root_;
  const std::uint64_t uploadLimit_;
  const std::chrono::milliseconds downloadLife_;
  std::mutex mutex_;
  std::map<std::string, std::filesystem::path> uploads_;  // "session/id" → file
  std::map<std::string, Offered, std::less<>> downloads_;  // id → file
};

}  // namespace velmora::server

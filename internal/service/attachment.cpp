// The attachment store: files copied in under the root beside the program, their rows for
// projects, and the ways back out (shown in the file manager, copied elsewhere, deleted).
#include "service/attachment.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "base/work.h"
#include "database/rows.h"
#include "database/sql.h"
#include "model/attachment.h"
#include "platform/beneath.h"
#include "platform/clock.h"
#include "platform/file_manager.h"
#include "platform/fs.h"
#include "platform/inside_root.h"
#include "service/attachment_path.h"
#include "service/data_set_guard.h"
#include "service/frame.h"
#include "service/ledger_access.h"
#include "service/service.h"

namespace velmora::service {
namespace {

namespace fs = std::filesystem;

std::string gAttachmentRoot;
std::string gApplicationDirectory;

constexpr std::string_view kProjectFolder = "project";
constexpr std::string_view kCustomerFolder = "customer";

// "报价单.pdf" as the n-th file of its name in one second: "报价单 (n).pdf".
std::string numbered(const std::string& name, int n) {
  const std::string counter = " (" + std::to_string(n) + ")";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + counter;
  return name.substr(0, dot) + counter + name.substr(dot);
}

// The owner's folder, created when missing; it must really lie inside the root, so a link planted
// in its place (by a restored package, say) cannot carry an upload elsewhere.
fs::path ownerFolder(std::string_view kind, std::int64_t ownerId) {
  return withPrefix("创建附件目录失败", [&] {
    platform::ensureDir(platform::pathFromUtf8(gAttachmentRoot));
    const std::string relative = std::string(kind) + "\\" + std::to_string(ownerId);
    const auto folder = platform::resolveInside(platform::pathFromUtf8(gAttachmentRoot), relative);
    if (folder.resolution == platform::Resolution::refused) throw Error("附件目录指向附件根目录以外的位置");
    platform::ensureDir(folder.path);
    return folder.path;
  });
}

// Copies the source in and calls record with the answer before it is given; a failure of record
// takes the copied file away again, so a failed upload leaves nothing behind.
model::UploadResult storeUpload(std::string_view kind, std::int64_t ownerId, std::string_view sourcePath,
                                const std::function<void(const model::UploadResult&)>& record) {
  const std::string source(trimWhiteSpace(sourcePath));
  if (source.empty()) throw Error("请选择要上传的文件");
  if (source.find('\0') != std::string::npos || !platform::isRegularFile(platform::pathFromUtf8(source))) {
    throw Error("源文件不存在或不是有效文件");
  }
  const fs::path folder = ownerFolder(kind, ownerId);

  const std::string name = sanitizeFileName(source);
  if (work::reporting()) work::phase("copy", withPrefix("保存附件失败", [&] { return platform::fileSize(platform::pathFromUtf8(source)); }));
  const std::string stamp = platform::formatStamp(platform::localNow());
  // Two uploads of one name in one second must not meet: the second takes the first free
  // numbered name, claimed at the moment its copy is renamed into place.
  const fs::path written = withPrefix("保存附件失败", [&] {
    return platform::copyToNewFile(platform::pathFromUtf8(source), folder / platform::pathFromUtf8(stamp + "_" + name),
                                   [&](int attempt) { return platform::pathFromUtf8(stamp + "_" + numbered(name, attempt + 1)); });
  });

  model::UploadResult result;
  result.fileName = name;
  result.savePath = storedPathOf(kind, ownerId, platform::pathToUtf8(written.filename()));
  try {
    result.fileSize = static_cast<std::int64_t>(withPrefix("保存附件失败", [&] { return platform::fileSize(written); }));
    // The last moment a cancel leaves nothing: the file goes again, and no row is written.
    work::checkCancel();
    record(result);
  } catch (...) {
    platform::removeFile(written);
    throw;
  }
  result.uploadTime = platform::formatDateTime(platform::localNow());
  return result;
}

// The access check of the record whose folder holds a stored file.
void ownerAccess(const model::SysUser& user, const AttachmentLocation& location) {
  if (location.kind == kProjectFolder) {
    projectAccess(user, location.ownerId);
  } else {
    customerAccess(user, location.ownerId);
  }
}

// A stored file opened for reading, once its owner's access check has passed.
struct StoredFile {
  AttachmentLocation location;
  platform::file_ops::Fd fd;
  fs::path shownPath() const {
    return platform::pathFromUtf8(gAttachmentRoot) / platform::pathFromUtf8(location.relative);
  }
};

// Opened beneath the root without following a link, so the file read is the one the path names
// inside the root even when a link is swapped in meanwhile.
// Throws locateAttachment's messages, the owner's access check, "附件文件不存在或已被移动".
StoredFile openStoredFile(const model::SysUser& user, std::string_view savePath) {
  StoredFile file{locateAttachment(savePath), {}};
  ownerAccess(user, file.location);
  file.fd = platform::openBeneath(platform::pathFromUtf8(gAttachmentRoot), file.location.relative, O_RDONLY | O_NONBLOCK);
  if (!file.fd.valid()) {
    // Gone, a link, or a directory in its place: no file of the store is there.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == EINVAL) throw Error("附件文件不存在或已被移动");
    platform::file_ops::fail("读取文件失败", file.shownPath(), errno);
  }
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw Error("附件文件不存在或已被移动");
  return file;
}

}  // namespace

void InitAttachment(const std::string& root) {
  gAttachmentRoot = root;
  fs::path parent = platform::pathFromUtf8(root).lexically_normal();
  if (parent.filename().empty() && parent.has_parent_path()) parent = parent.parent_path();
  parent = parent.parent_path();
  // A bare "attachment" lies in the working directory, which is then the application directory.
  gApplicationDirectory = parent.empty() ? std::string(".") : platform::pathToUtf8(parent);
  platform::ensureDir(platform::pathFromUtf8(root));
}

std::string attachmentRoot() { return gAttachmentRoot; }
std::string applicationDirectory() { return gApplicationDirectory; }

model::UploadResult Service::UploadProjectAttachment(std::int64_t projectId, std::string sourcePath) {
  const auto user = requireUser();
  projectAccess(*user, projectId);
  return storeUpload(kProjectFolder, projectId, sourcePath, [&](const model::UploadResult& upload) {
    withPrefix("保存附件记录失败", [&] {
      auto conn = database::connect();
      database::Statement insert(conn,
                                 "INSERT INTO project_attachment (project_id, file_name, save_path, file_size, "
                                 "upload_time) VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP)");
      insert.bindAll(projectId, upload.fileName, upload.savePath, upload.fileSize).run();
    });
  });
}

model::UploadResult Service::UploadCustomerAttachment(std::int64_t customerId, std::string sourcePath) {
  const auto user = requireUser();
  customerAccess(*user, customerId);
  return storeUpload(kCustomerFolder, customerId, sourcePath, [](const model::UploadResult&) {});
}

std::vector<model::ProjectAttachment> Service::ListProjectAttachments(std::int64_t projectId) {
  const auto user = requireUser();
  projectAccess(*user, projectId);
  std::vector<model::ProjectAttachment> list;
  auto conn = withPrefix("查询附件失败", [] { return database::read(); });
  static const std::string sql = "SELECT " + database::selectList<model::ProjectAttachment>() +
                                 " FROM project_attachment WHERE project_id = ? ORDER BY upload_time DESC, id DESC";
  database::Query rows(conn, "查询附件失败", sql, projectId);
  while (rows.next()) list.push_back(database::readRecord<model::ProjectAttachment>(rows.row()));
  return list;
}

void Service::OpenAttachment(std::string savePath) {
  const auto user = requireUser();
  const StoredFile file = openStoredFile(*user, savePath);
  // The file manager takes a name: the one the opened file has now, so it shows what was checked.
  fs::path shown = platform::pathOfOpenFile(file.fd.get());
  if (shown.empty()) shown = platform::pathFromUtf8(attachmentRoot()) / platform::pathFromUtf8(file.location.relative);
  platform::showInFileManager(shown);
}

void Service::SaveAttachmentAs(std::string savePath, std::string targetPath) {
  const auto user = requireUser();
  const StoredFile file = openStoredFile(*user, savePath);
  const std::string target(trimWhiteSpace(targetPath));
  if (target.empty()) throw Error("请选择保存位置");
  // A NUL would end the path early at the system call: the copy would land somewhere else.
  if (target.find('\0') != std::string::npos) throw Error("保存位置无效");
  refuseDataSetTarget(target);
  if (work::reporting()) {
    struct stat st {};
    work::phase("copy", ::fstat(file.fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
  }
  platform::copyOpenFile(file.fd.get(), file.shownPath(), platform::pathFromUtf8(target));
}

void Service::DeleteAttachment(std::int64_t id) {
  const auto user = requireUser();
  std::string savePath;
  std::int64_t projectId = 0;
  {
    auto conn = database::connect();
    database::Statement query(conn, "SELECT save_path, project_id FROM project_attachment WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) throw Error("记录不存在");
    savePath = query.columnText(0);
    projectId = query.columnInt(1);
  }
  if (!isAdmin(*user)) {
    // Only the owner of the project, which must still be there; an administrator needs neither.
    auto conn = database::connect();
    database::Statement owner(conn, "SELECT owner_user_id FROM project WHERE id = ?");
    owner.bind(1, projectId);
    if (!owner.step() || owner.columnInt(0) != user->id) throw Error(std::string(kNoPermission));
  }
  // The file goes too only when its own folder is one the user may change: a row whose path names
  // another owner's file must not become a way to remove it. A path outside every owner's folder
  // names nothing the store keeps, and the row alone goes.
  std::optional<AttachmentLocation> location;
  try {
    location = locateAttachment(savePath);
  } catch (const Error&) {
  }
  if (location && !(location->kind == kProjectFolder && location->ownerId == projectId)) ownerAccess(*user, *location);
  withPrefix("删除附件记录失败", [&] {
    auto conn = database::connect();
    database::Statement remove(conn, "DELETE FROM project_attachment WHERE id = ?");
    remove.bind(1, id).run();
  });
  // The row is what the user sees; a file already gone, refused or locked does not undo its delete.
  if (location) platform::removeBeneath(platform::pathFromUtf8(attachmentRoot()), location->relative);
}

}  // namespace velmora::service

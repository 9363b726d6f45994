// Progress log entries and attachment rows of the projects.
#include <cmath>
#include <unordered_set>

#include "database/sql.h"
#include "fill_context.h"
#include "vocabulary.h"

namespace velmora::stress {
namespace {

// For each of count rows, the project it hangs on: the busy projects take their share, the rest
// go to any other project at random.
std::vector<std::int64_t> projectsFor(const FillContext& ctx, Random& r, std::int64_t count, std::int64_t perBusy) {
  std::vector<std::int64_t> owners;
  owners.reserve(static_cast<size_t>(count));
  for (auto id : ctx.busyProjectIds) owners.insert(owners.end(), static_cast<size_t>(perBusy), id);
  const auto projects = static_cast<std::int64_t>(ctx.projects.size());
  while (static_cast<std::int64_t>(owners.size()) < count) {
    const std::int64_t id = r.between(1, projects);
    if (!ctx.isBusyProject(id)) owners.push_back(id);
  }
  return owners;
}

// A moment between the project's creation and now.
std::int64_t momentAfter(const FillContext& ctx, Random& r, const ProjectRow& p) {
  return r.between(p.createTime, std::max(p.createTime, ctx.now() - 60));
}

}  // namespace

void fillLogs(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO project_log (project_id, log_time, content, attachment_path, create_user_id) VALUES (?, ?, ?, ?, ?)";
  Random r = ctx.rng(kLogsStream);
  struct Log {
    std::int64_t time;
    std::int64_t projectId;
    std::string content;
    std::string attachment;
    std::int64_t creator;
  };
  std::vector<Log> rows;
  rows.reserve(static_cast<size_t>(ctx.targets.logs));
  for (std::int64_t projectId : projectsFor(ctx, r, ctx.targets.logs, ctx.targets.logsPerBusyProject)) {
    const ProjectRow& p = ctx.project(projectId);
    std::string attachment = r.chance(0.1) ? "D:\\现场照片\\IMG_" + std::to_string(r.between(1000, 9999)) + ".jpg" : "";
    rows.push_back({momentAfter(ctx, r, p), projectId, logContent(r), std::move(attachment),
                    r.chance(0.8) ? p.owner : ctx.anyUser(r)});
  }
  // Entries are written as work goes on: by time, so ids climb with the log time.
  std::stable_sort(rows.begin(), rows.end(), [](const Log& a, const Log& b) { return a.time < b.time; });
  for (const Log& row : rows) {
    database::Statement insert(ctx.conn, kInsert);
    insert.bindAll(row.projectId, Calendar::utcTime(row.time), row.content, row.attachment, row.creator).run();
  }
}

void fillAttachments(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO project_attachment (project_id, file_name, save_path, file_size, upload_time) VALUES (?, ?, ?, ?, ?)";
  Random r = ctx.rng(kAttachmentsStream);
  struct Attachment {
    std::int64_t time;
    std::int64_t projectId;
    std::string name;
    std::int64_t size;
  };
  std::vector<Attachment> rows;
  rows.reserve(static_cast<size_t>(ctx.targets.attachments));
  for (std::int64_t projectId : projectsFor(ctx, r, ctx.targets.attachments, ctx.targets.attachmentsPerBusyProject)) {
    // Sizes from 20 KB to 30 MB, even over the orders of magnitude, like photos, scans and drawings.
    const auto size = static_cast<std::int64_t>(std::exp(std::log(20e3) + r.unit() * (std::log(30e6) - std::log(20e3))));
    rows.push_back({momentAfter(ctx, r, ctx.project(projectId)), projectId, attachmentName(r), size});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Attachment& a, const Attachment& b) { return a.time < b.time; });
  std::unordered_set<std::string> taken;
  for (Attachment& row : rows) {
    // The stored path as an upload writes it: attachment\project\<id>\<local stamp>_<name>. Two
    // uploads of one name in the same second never share a stored file, so neither do these rows.
    std::string savePath;
    for (;; ++row.time) {
      savePath = "attachment\\project\\" + std::to_string(row.projectId) + "\\" + ctx.calendar.localStamp(row.time) +
                 "_" + row.name;
      if (taken.insert(savePath).second) break;
    }
    database::Statement insert(ctx.conn, kInsert);
    insert.bindAll(row.projectId, row.name, savePath, row.size, Calendar::utcTime(row.time)).run();
  }
}

}  // namespace velmora::stress

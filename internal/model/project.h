#pragma once
// The project ledger: projects and the rows that hang on them. Columns are read with the aliases
// p (project), c (its customer, inner-joined), u (the owner or creator in sys_user, outer-joined);
// the rows of a project's own tables are read without an alias.
#include <cstdint>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "model/record.h"

namespace velmora::model {

// The amount received on project p, summed in whole cents (see money.h).
inline constexpr std::string_view kPaidAmountColumn =
    "(SELECT COALESCE(SUM(ROUND(r.real_amount * 100)), 0) / 100.0 FROM project_payment_record r "
    "WHERE r.project_id = p.id)";

struct Project {
  std::int64_t id = 0;
  std::int64_t customerId = 0;
  std::string projectName;
  std::string contractNo;
  double contractAmount = 0;
  std::string signDate;
  std::int64_t ownerUserId = 0;
  std::string status;
  std::string remark;
  Timestamp createTime;
  std::int64_t isDelete = 0;
  std::string customerName;
  std::string ownerName;  // empty when the owner's account is gone
  double paidAmount = 0;  // sum of the project's payment records
  double dueAmount = 0;   // contract minus paid, never below 0; set by the service after the read
};

template <>
struct RecordFields<Project> {
  static constexpr auto fields = std::make_tuple(
      field("id", &Project::id, "p.id"), field("customerId", &Project::customerId, "p.customer_id"),
      field("projectName", &Project::projectName, "p.project_name"),
      field("contractNo", &Project::contractNo, "p.contract_no"),
      field("contractAmount", &Project::contractAmount, "p.contract_amount"),
      field("signDate", &Project::signDate, "p.sign_date"),
      field("ownerUserId", &Project::ownerUserId, "p.owner_user_id"), field("status", &Project::status, "p.status"),
      field("remark", &Project::remark, "p.remark"), field("createTime", &Project::createTime, "p.create_time"),
      field("isDelete", &Project::isDelete, "p.is_delete"),
      field("customerName", &Project::customerName, "c.name"),
      field("ownerName", &Project::ownerName, "COALESCE(u.username, '')"),
      field("paidAmount", &Project::paidAmount, kPaidAmountColumn), field("dueAmount", &Project::dueAmount));
};

// The list's filters. The page sends lower-case keys; they match these names without regard to case.
struct ProjectQuery {
  std::string keyword;
  std::string status;
  std::int64_t customerId = 0;
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
  bool includeDeleted = false;
  std::string ageing;  // a key of kAgeingBuckets: only the projects owing money of that age; empty keeps all
};

template <>
struct RecordFields<ProjectQuery> {
  static constexpr auto fields = std::make_tuple(
      field("Keyword", &ProjectQuery::keyword), field("Status", &ProjectQuery::status),
      field("CustomerID", &ProjectQuery::customerId), field("Page", &ProjectQuery::page),
      field("PageSize", &ProjectQuery::pageSize), field("IncludeDeleted", &ProjectQuery::includeDeleted),
      field("Ageing", &ProjectQuery::ageing));
};

struct ProjectPaymentPlan {
  std::int64_t id = 0;
  std::int64_t projectId = 0;
  std::string planDate;
  double planAmount = 0;
};

template <>
struct RecordFields<ProjectPaymentPlan> {
  static constexpr auto fields = std::make_tuple(
      field("id", &ProjectPaymentPlan::id, "id"), field("projectId", &ProjectPaymentPlan::projectId, "project_id"),
      field("planDate", &ProjectPaymentPlan::planDate, "plan_date"),
      field("planAmount", &ProjectPaymentPlan::planAmount, "plan_amount"));
};

struct ProjectPaymentRecord {
  std::int64_t id = 0;
  std::int64_t projectId = 0;
  std::string realDate;
  double realAmount = 0;
  std::string remark;
};

template <>
struct RecordFields<ProjectPaymentRecord> {
  static constexpr auto fields = std::make_tuple(
      field("id", &ProjectPaymentRecord::id, "id"),
      field("projectId", &ProjectPaymentRecord::projectId, "project_id"),
      field("realDate", &ProjectPaymentRecord::realDate, "real_date"),
      field("realAmount", &ProjectPaymentRecord::realAmount, "real_amount"),
      field("remark", &ProjectPaymentRecord::remark, "remark"));
};

struct ProjectLog {
  std::int64_t id = 0;
  std::int64_t projectId = 0;
  Timestamp logTime;
  std::string content;
  std::string attachmentPath;
  std::int64_t createUserId = 0;
  std::string createUserName;
};

template <>
struct RecordFields<ProjectLog> {
  static constexpr auto fields = std::make_tuple(
      field("id", &ProjectLog::id, "l.id"), field("projectId", &ProjectLog::projectId, "l.project_id"),
      field("logTime", &ProjectLog::logTime, "l.log_time"), field("content", &ProjectLog::content, "l.content"),
      field("attachmentPath", &ProjectLog::attachmentPath, "l.attachment_path"),
      field("createUserId", &ProjectLog::createUserId, "l.create_user_id"),
      field("createUserName", &ProjectLog::createUserName, "COALESCE(u.username, '')"));
};

struct ProjectAttachment {
  std::int64_t id = 0;
  std::int64_t projectId = 0;
  std::string fileName;
  std::string savePath;
  std::int64_t fileSize = 0;
  Timestamp uploadTime;
};

template <>
struct RecordFields<ProjectAttachment> {
  static constexpr auto fields = std::make_tuple(
      field("id", &ProjectAttachment::id, "id"), field("projectId", &ProjectAttachment::projectId, "project_id"),
      field("fileName", &ProjectAttachment::fileName, "file_name"),
      field("savePath", &ProjectAttachment::savePath, "save_path"),
      field("fileSize", &ProjectAttachment::fileSize, "file_size"),
      field("uploadTime", &ProjectAttachment::uploadTime, "upload_time"));
};

struct ProjectDetail {
  Project project;
  std::vector<ProjectPaymentPlan> plans;
  std::vector<ProjectPaymentRecord> records;
  std::vector<ProjectLog> logs;
  std::vector<ProjectAttachment> attachments;
};

template <>
struct RecordFields<ProjectDetail> {
  static constexpr auto fields = std::make_tuple(
      field("project", &ProjectDetail::project), field("plans", &ProjectDetail::plans),
      field("records", &ProjectDetail::records), field("logs", &ProjectDetail::logs),
      field("attachments", &ProjectDetail::attachments));
};

}  // namespace velmora::model

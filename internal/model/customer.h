#pragma once
// The customer file: customers, their follow-ups and quotations, and the detail bundle.
// Columns are read with the aliases c (customer), f (customer_follow), q (customer_quote) and
// u (the sys_user row of the owner or creator, outer-joined).
#include <cstdint>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "model/project.h"
#include "model/record.h"

namespace velmora::model {

struct Customer {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  std::string contactName;
  std::string phone;
  std::string address;
  std::string source;
  std::string tags;
  std::string level;
  std::int64_t ownerUserId = 0;
  std::string remark;
  Timestamp createTime;
  std::int64_t isDelete = 0;
  std::string ownerName;      // the owner's username; empty when the account is gone
  std::string nextVisitTime;  // filled by the list only (its query overrides the column)
};

template <>
struct RecordFields<Customer> {
  static constexpr auto fields = std::make_tuple(
      field("id", &Customer::id, "c.id"), field("name", &Customer::name, "c.name"),
      field("type", &Customer::type, "c.type"), field("contactName", &Customer::contactName, "c.contact_name"),
      field("phone", &Customer::phone, "c.phone"), field("address", &Customer::address, "c.address"),
      field("source", &Customer::source, "c.source"), field("tags", &Customer::tags, "c.tags"),
      field("level", &Customer::level, "c.level"), field("ownerUserId", &Customer::ownerUserId, "c.owner_user_id"),
      field("remark", &Customer::remark, "c.remark"), field("createTime", &Customer::createTime, "c.create_time"),
      field("isDelete", &Customer::isDelete, "c.is_delete"),
      field("ownerName", &Customer::ownerName, "COALESCE(u.username, '')"),
      field("nextVisitTime", &Customer::nextVisitTime, "''"));
};

// The list's filters. The page sends lower-case keys; they match these names without regard to case.
struct CustomerQuery {
  std::string keyword;
  std::string type;
  std::string level;
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
  bool includeDeleted = false;
  // The column the list is sorted by ("name", "nextVisitTime"); empty for the newest first.
  std::string sortBy = {};
  // "asc" or "desc"; empty for "asc". Rows that tie on the column follow their ids the same way.
  std::string sortOrder = {};
};

template <>
struct RecordFields<CustomerQuery> {
  static constexpr auto fields = std::make_tuple(
      field("Keyword", &CustomerQuery::keyword), field("Type", &CustomerQuery::type),
      field("Level", &CustomerQuery::level), field("Page", &CustomerQuery::page),
      field("PageSize", &CustomerQuery::pageSize), field("IncludeDeleted", &CustomerQuery::includeDeleted),
      field("SortBy", &CustomerQuery::sortBy), field("SortOrder", &CustomerQuery::sortOrder));
};

struct CustomerFollow {
  std::int64_t id = 0;
  std::int64_t customerId = 0;
  Timestamp followTime;
  std::string followType;
  std::string content;
  std::string nextVisitTime;
  std::string attachmentPath;
  std::int64_t createUserId = 0;
  std::string createUserName;
};

template <>
struct RecordFields<CustomerFollow> {
  static constexpr auto fields = std::make_tuple(
      field("id", &CustomerFollow::id, "f.id"), field("customerId", &CustomerFollow::customerId, "f.customer_id"),
      field("followTime", &CustomerFollow::followTime, "f.follow_time"),
      field("followType", &CustomerFollow::followType, "f.follow_type"),
      field("content", &CustomerFollow::content, "f.content"),
      field("nextVisitTime", &CustomerFollow::nextVisitTime, "f.next_visit_time"),
      field("attachmentPath", &CustomerFollow::attachmentPath, "f.attachment_path"),
      field("createUserId", &CustomerFollow::createUserId, "f.create_user_id"),
      field("createUserName", &CustomerFollow::createUserName, "COALESCE(u.username, '')"));
};

struct CustomerQuote {
  std::int64_t id = 0;
  std::int64_t customerId = 0;
  std::string quoteName;
  double quoteAmount = 0;
  std::string quoteDate;
  std::string version;
  std::string filePath;
  std::int64_t createUserId = 0;
  std::string createUserName;
};

template <>
struct RecordFields<CustomerQuote> {
  static constexpr auto fields = std::make_tuple(
      field("id", &CustomerQuote::id, "q.id"), field("customerId", &CustomerQuote::customerId, "q.customer_id"),
      field("quoteName", &CustomerQuote::quoteName, "q.quote_name"),
      field("quoteAmount", &CustomerQuote::quoteAmount, "q.quote_amount"),
      field("quoteDate", &CustomerQuote::quoteDate, "q.quote_date"),
      field("version", &CustomerQuote::version, "q.version"),
      field("filePath", &CustomerQuote::filePath, "q.file_path"),
      field("createUserId", &CustomerQuote::createUserId, "q.create_user_id"),
      field("createUserName", &CustomerQuote::createUserName, "COALESCE(u.username, '')"));
};

struct CustomerDetail {
  Customer customer;
  std::vector<CustomerFollow> follows;
  std::vector<CustomerQuote> quotes;
  std::vector<Project> projects;
};

template <>
struct RecordFields<CustomerDetail> {
  static constexpr auto fields =
      std::make_tuple(field("customer", &CustomerDetail::customer), field("follows", &CustomerDetail::follows),
                      field("quotes", &CustomerDetail::quotes), field("projects", &CustomerDetail::projects));
};

}  // namespace velmora::model

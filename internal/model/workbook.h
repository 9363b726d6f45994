#pragma once
// Spreadsheet export and import: their answers, and the rows the two exports read. Export rows
// are read with the aliases c (customer), p (project) and u (the owner in sys_user, outer-joined).
#include <cstdint>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "model/project.h"
#include "model/record.h"

namespace velmora::model {

struct ExportResult {
  std::string filePath;      // the path written, as received less the white space around it
  std::int64_t rowCount = 0;  // data rows below the header; 0 for the template
};

template <>
struct RecordFields<ExportResult> {
  static constexpr auto fields =
      std::make_tuple(field("filePath", &ExportResult::filePath), field("rowCount", &ExportResult::rowCount));
};

struct ImportResult {
  std::int64_t total = 0;            // rows below the header up to the last filled one, blank ones included
  std::int64_t success = 0;          // rows inserted
  std::int64_t failed = 0;           // rows refused by a check or by the insert
  std::vector<std::string> errors;   // one message per failed row, in sheet order; never null
};

template <>
struct RecordFields<ImportResult> {
  static constexpr auto fields =
      std::make_tuple(field("total", &ImportResult::total), field("success", &ImportResult::success),
                      field("failed", &ImportResult::failed), field("errors", &ImportResult::errors));
};

// One row of the customer list workbook.
struct CustomerExportRow {
  std::string name;
  std::string type;
  std::string contactName;
  std::string phone;
  std::string address;
  std::string source;
  std::string tags;
  std::string level;
  std::string ownerName;  // empty when the owner's account is gone
  Timestamp createTime;
};

template <>
struct RecordFields<CustomerExportRow> {
  static constexpr auto fields = std::make_tuple(
      field("name", &CustomerExportRow::name, "c.name"), field("type", &CustomerExportRow::type, "c.type"),
      field("contactName", &CustomerExportRow::contactName, "c.contact_name"),
      field("phone", &CustomerExportRow::phone, "c.phone"), field("address", &CustomerExportRow::address, "c.address"),
      field("source", &CustomerExportRow::source, "c.source"), field("tags", &CustomerExportRow::tags, "c.tags"),
      field("level", &CustomerExportRow::level, "c.level"),
      field("ownerName", &CustomerExportRow::ownerName, "COALESCE(u.username, '')"),
      field("createTime", &CustomerExportRow::createTime, "c.create_time"));
};

// One row of the payment summary workbook.
struct ProjectSummaryRow {
  std::string projectName;
  std::string customerName;
  std::string contractNo;
  double contractAmount = 0;
  std::string signDate;
  std::string status;
  std::string ownerName;  // empty when the owner's account is gone
  double paidAmount = 0;  // the project's payment records, summed in cents
  double dueAmount = 0;   // contract minus paid, never below 0; set after the read
};

template <>
struct RecordFields<ProjectSummaryRow> {
  static constexpr auto fields = std::make_tuple(
      field("projectName", &ProjectSummaryRow::projectName, "p.project_name"),
      field("customerName", &ProjectSummaryRow::customerName, "c.name"),
      field("contractNo", &ProjectSummaryRow::contractNo, "p.contract_no"),
      field("contractAmount", &ProjectSummaryRow::contractAmount, "p.contract_amount"),
      field("signDate", &ProjectSummaryRow::signDate, "p.sign_date"),
      field("status", &ProjectSummaryRow::status, "p.status"),
      field("ownerName", &ProjectSummaryRow::ownerName, "COALESCE(u.username, '')"),
      field("paidAmount", &ProjectSummaryRow::paidAmount, kPaidAmountColumn),
      field("dueAmount", &ProjectSummaryRow::dueAmount));
};

}  // namespace velmora::model

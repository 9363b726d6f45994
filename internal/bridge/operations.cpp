/*
 * Fills a Dispatcher with the operations that can be called by name, pairing each name with the
 * Service member function that answers it. The names are plain text, so a misspelt one still
 * compiles, while a wrong member function does not. A new public operation in service.h needs a
 * line here as well; operation_table_test.cpp compares the two sets in both directions and fails
 * on a name found in only one.
 */
#include "bridge/binding.h"

namespace velmora::bridge {

using service::Service;

// SetContext is left out on purpose: it takes the host's own context and only start-up calls it.
// bindReporting marks the long operations that take an optional trailing {"workId": …}: their
// progress is reported under that id, and CancelWork with it stops them.
void registerOperations(Dispatcher& d) {
  // Accounts and sign-in
  d.add("Login", bindOperation(&Service::Login));
  // Takes no arguments, so the list sent must be empty, and having no result it answers the text
  // null.
  d.add("Logout", bindOperation(&Service::Logout));
  d.add("CurrentUserInfo", bindOperation(&Service::CurrentUserInfo));
  d.add("ChangePassword", bindOperation(&Service::ChangePassword));
  d.add("ListUsers", bindOperation(&Service::ListUsers));
  d.add("CreateUser", bindOperation(&Service::CreateUser));
  // The id may be any int64; one without a record is refused by the service, not by the decoding.
  d.add("ToggleUserEnable", bindOperation(&Service::ToggleUserEnable));
  // The password must be sent as text: [2, 123456] is refused for its second argument before the
  // operation runs.
  d.add("ResetUserPassword", bindOperation(&Service::ResetUserPassword));

  // Customers, follow-ups and quotations
  d.add("ListCustomers", bindOperation(&Service::ListCustomers));
  // Naming a member function this way relies on it having a single overload; with a second one the
  // compiler could not tell which is meant.
  d.add("GetCustomer", bindOperation(&Service::GetCustomer));
  d.add("SaveCustomer", bindOperation(&Service::SaveCustomer));
  d.add("DeleteCustomer", bindOperation(&Service::DeleteCustomer));
  d.add("GetCustomerDetail", bindOperation(&Service::GetCustomerDetail));
  d.add("AddFollow", bindOperation(&Service::AddFollow));
  d.add("DeleteFollow", bindOperation(&Service::DeleteFollow));
  d.add("MarkFollowVisited", bindOperation(&Service::MarkFollowVisited));
  d.add("RescheduleFollowVisit", bindOperation(&Service::RescheduleFollowVisit));
  d.add("AddQuote", bindOperation(&Service::AddQuote));
  d.add("DeleteQuote", bindOperation(&Service::DeleteQuote));

  // Dashboard and search
  d.add("GetDashboard", bindOperation(&Service::GetDashboard));
  d.add("GlobalSearch", bindOperation(&Service::GlobalSearch));
  d.add("GetReceivableCharts", bindOperation(&Service::GetReceivableCharts));

  // Projects, payment plans, payment records and project logs
  d.add("ListProjects", bindOperation(&Service::ListProjects));
  d.add("GetProjectDetail", bindOperation(&Service::GetProjectDetail));
  d.add("SaveProject", bindOperation(&Service::SaveProject));
  d.add("DeleteProject", bindOperation(&Service::DeleteProject));
  d.add("AddPaymentPlan", bindOperation(&Service::AddPaymentPlan));
  d.add("DeletePaymentPlan", bindOperation(&Service::DeletePaymentPlan));
  d.add("AddPaymentRecord", bindOperation(&Service::AddPaymentRecord));
  d.add("DeletePaymentRecord", bindOperation(&Service::DeletePaymentRecord));
  d.add("AddProjectLog", bindOperation(&Service::AddProjectLog));
  d.add("DeleteProjectLog", bindOperation(&Service::DeleteProjectLog));

  // Attachments
  d.add("UploadProjectAttachment", bindReporting(&Service::UploadProjectAttachment));
  // Bound like the project upload above, so both kinds of upload accept a work id.
  d.add("UploadCustomerAttachment", bindReporting(&Service::UploadCustomerAttachment));
  d.add("ListProjectAttachments", bindOperation(&Service::ListProjectAttachments));
  d.add("OpenAttachment", bindOperation(&Service::OpenAttachment));
  d.add("SaveAttachmentAs", bindReporting(&Service::SaveAttachmentAs));
  d.add("DeleteAttachment", bindOperation(&Service::DeleteAttachment));

  // Backup and restore
  d.add("CreateBackup", bindReporting(&Service::CreateBackup));
  d.add("RestoreBackup", bindReporting(&Service::RestoreBackup));
  // Answers whether the built-in passphrase is in use, and not the passphrase.
  d.add("GetBackupStatus", bindOperation(&Service::GetBackupStatus));
  d.add("GetAutoBackupSettings", bindOperation(&Service::GetAutoBackupSettings));
  d.add("SaveAutoBackupSettings", bindOperation(&Service::SaveAutoBackupSettings));
  // Bound without reporting, unlike CreateBackup, so it accepts no trailing work id.
  d.add("RunAutoBackup", bindOperation(&Service::RunAutoBackup));
  d.add("ListAutoBackups", bindOperation(&Service::ListAutoBackups));

  // Workbooks
  d.add("ExportCustomers", bindReporting(&Service::ExportCustomers));
  d.add("ExportProjectSummary", bindReporting(&Service::ExportProjectSummary));
  // The one plain binding in this group: it takes no work id, while the exports and the import do.
  d.add("DownloadCustomerImportTemplate", bindOperation(&Service::DownloadCustomerImportTemplate));
  d.add("ImportCustomers", bindReporting(&Service::ImportCustomers));

  // Long work
  d.add("CancelWork", bindOperation(&Service::CancelWork));

  // About
  d.add("GetDataDirectory", bindOperation(&Service::GetDataDirectory));
  d.add("GetRunMode", bindOperation(&Service::GetRunMode));

  // Native dialogs and clipboard
  d.add("SelectFile", bindOperation(&Service::SelectFile));
  // Takes one object whose keys match without regard to case; null in its place leaves the
  // defaults.
  d.add("SaveFile", bindOperation(&Service::SaveFile));
  d.add("SelectDirectory", bindOperation(&Service::SelectDirectory));
  d.add("SetClipboard", bindOperation(&Service::SetClipboard));
}

}  // namespace velmora::bridge

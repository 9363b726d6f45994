#pragma once
// The one object the page talks to. Every public member is an operation the page may call by
// name; each answers its value or throws velmora::Error with the text the user sees. Checks run
// before any write, in the order: signed in, administrator, record access, then the fields.
// On the team server, an account signed in with the installation's initial password is refused
// every call but CurrentUserInfo, ChangePassword, Logout and GetRunMode with "请先修改初始密码",
// right after the sign-in check, until it has chosen a new one (never on the desktop).
// Every amount of money is rounded to whole cents (half away from zero) before its check and is
// stored so: an amount that rounds to 0 fails "must be above 0" as 0 would.
// Service holds no fields: all state is process-wide.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/account.h"
#include "model/attachment.h"
#include "model/auto_backup.h"
#include "model/backup.h"
#include "model/customer.h"
#include "model/dashboard.h"
#include "model/page.h"
#include "model/project.h"
#include "model/receivables.h"
#include "model/dialog.h"
#include "model/workbook.h"
#include "platform/host_context.h"

namespace velmora::service {

class Service {
 public:
  // --- Accounts and sign-in ---------------------------------------------------------------
  // "账号和密码不能为空", "账号或密码错误", "该账号已被禁用，请联系管理员", "查询账号失败: …".
  // mustChangePassword is set on the team server when the password is the installation's initial one.
  model::LoginResult Login(std::string username, std::string password);
  // Never fails; signing out while signed out does nothing.
  void Logout();
  // "尚未登录". Built from the sign-in snapshot; the database is not read.
  model::LoginResult CurrentUserInfo();
  // "尚未登录", "原密码不能为空", "新密码不能为空", "两次输入的新密码不一致",
  // "新密码长度不能少于6位", "新密码长度不能超过64位", on the team server "新密码不能与初始密码相同",
  // "记录不存在", "原密码不正确", "生成密码哈希失败: …", "保存密码失败: …". Clears mustChangePassword.
  void ChangePassword(std::string oldPassword, std::string newPassword, std::string confirmPassword);
  // "尚未登录", "没有操作权限", "查询账号列表失败: …". Always an array.
  std::vector<model::UserItem> ListUsers();
  // "尚未登录", "没有操作权限", "账号不能为空", "账号长度不能超过32个字符", "密码不能为空",
  // "密码长度不能少于6位", "密码长度不能超过64位", "角色只能是 admin 或 staff",
  // "校验账号失败: …", "该账号已存在", "生成密码哈希失败: …", "创建账号失败: …".
  void CreateUser(std::string username, std::string password, std::string role);
  // "尚未登录", "没有操作权限", "不能禁用当前登录的账号", "记录不存在", "更新账号状态失败: …".
  // Disabling tells of the account's end (account_events.h) once it is stored.
  void ToggleUserEnable(std::int64_t id);
  // "尚未登录", "没有操作权限", "新密码不能为空", "密码长度不能少于6位", "密码长度不能超过64位",
  // "校验账号失败: …", "账号不存在", "生成密码哈希失败: …", "重置密码失败: …". Tells of the
  // account's end (account_events.h) once the new hash is stored.
  void ResetUserPassword(std::int64_t id, std::string newPassword);

  // --- Customers ----------------------------------------------------------------------------
  // "尚未登录", "搜索关键字过长", "排序字段不正确", "排序方向只能是 asc 或 desc", "统计客户数量失败: …",
  // "查询客户列表失败: …"; a row's read failure as reported. Staff see only their own customers;
  // newest first unless sorted; list always an array.
  model::PageResult<model::Customer> ListCustomers(model::CustomerQuery query);
  // The customer access check: "尚未登录", "记录不存在", "没有操作权限"; a read failure as reported.
  model::Customer GetCustomer(std::int64_t id);
  // "尚未登录", "客户名称不能为空", "客户名称长度不能超过100个字符", "内容长度不能超过N个字符",
  // "客户类型不正确", "客户等级只能是 A / B / C", then for an update the access check;
  // "新增客户失败: …", "保存客户失败: …". Answers the customer's id.
  std::int64_t SaveCustomer(model::Customer customer);
  // The access check, then an administrator removes the customer and everything on it in one
  // transaction ("删除客户数据失败: …"), the owning staff user voids it ("作废客户失败: …").
  void DeleteCustomer(std::int64_t id);
  // The access check, then "查询跟进记录失败: …", "查询报价记录失败: …", "查询关联项目失败: …".
  model::CustomerDetail GetCustomerDetail(std::int64_t id);

  // --- Follow-ups and quotations ---------------------------------------------------------------
  // "尚未登录", the customer access check, "沟通内容不能为空", "沟通内容长度不能超过1000个字符",
  // "跟进方式只能是 电话 / 微信 / 上门", "日期格式应为 YYYY-MM-DD", "新增跟进记录失败: …".
  std::int64_t AddFollow(model::CustomerFollow follow);
  // "尚未登录", "记录不存在", "没有操作权限" (neither administrator nor creator), "删除跟进记录失败: …".
  void DeleteFollow(std::int64_t id);
  // The visit took place: the follow-up's next visit date is cleared (a follow-up without one stays
  // as it is). "尚未登录", "记录不存在", then the access check of the follow-up's customer,
  // "更新回访日期失败: …".
  void MarkFollowVisited(std::int64_t id);
  // The visit moves to another day: as MarkFollowVisited, then "日期格式应为 YYYY-MM-DD",
  // "下次回访日期不能为空", "更新回访日期失败: …".
  void RescheduleFollowVisit(std::int64_t id, std::string nextVisitTime);
  // "尚未登录", the customer access check, "报价名称不能为空", "报价名称长度不能超过100个字符",
  // "报价金额不能为负数", "日期格式应为 YYYY-MM-DD", "报价版本长度不能超过20个字符", "新增报价失败: …".
  std::int64_t AddQuote(model::CustomerQuote quote);
  // "尚未登录", "记录不存在", "没有操作权限", "删除报价失败: …".
  void DeleteQuote(std::int64_t id);

  // --- Dashboard and search ------------------------------------------------------------------
  // "尚未登录", then six statements in this order, the first failure ending the call:
  // "统计待回访客户失败: …", "统计客户总数失败: …", "统计回款逾期项目失败: …", "统计项目欠款失败: …",
  // "查询待回访提醒失败: …", "查询回款到期提醒失败: …"; a reminder row's read failure as reported.
  // Today is the local date. Staff see only their own customers and projects; lists always arrays.
  model::DashboardData GetDashboard();
  // "尚未登录", "搜索关键字过长" (over 64 characters after trimming); a blank keyword answers two
  // empty lists without a query; "搜索客户失败: …", "搜索项目失败: …"; a row's read failure as reported.
  model::SearchResult GlobalSearch(std::string keyword);
  // "尚未登录", then "统计回款趋势失败: …", "统计欠款账龄失败: …", "统计欠款客户失败: …" in this order.
  // Live projects only; staff see only their own. Twelve months up to today's, the six ageing
  // buckets in their order, and at most ten customers (not voided) owing most.
  model::ReceivableCharts GetReceivableCharts();

  // --- Projects --------------------------------------------------------------------------------
  // "尚未登录", "搜索关键字过长", "排序字段不正确", "排序方向只能是 asc 或 desc", "账龄分组无效" (ageing
  // names no bucket of GetReceivableCharts), "统计项目数量失败: …", "查询项目列表失败: …". Staff see
  // only their own.
  model::PageResult<model::Project> ListProjects(model::ProjectQuery query);
  // The project access check: "尚未登录", "记录不存在", "没有操作权限"; then "查询回款计划失败: …",
  // "查询回款记录失败: …", "查询项目日志失败: …", "查询项目附件失败: …".
  model::ProjectDetail GetProjectDetail(std::int64_t id);
  // "尚未登录", "项目名称不能为空", "项目名称长度不能超过100个字符", "内容长度不能超过N个字符",
  // "合同金额不能为负数", "日期格式应为 YYYY-MM-DD", "项目状态只能是 洽谈中 / 执行中 / 已完工 / 暂停",
  // "请选择关联客户", the customer access check, for an update the project access check;
  // "保存项目失败: …", "新增项目失败: …". Answers the project's id.
  std::int64_t SaveProject(model::Project project);
  // The project access check, then an administrator removes the project and its rows in one
  // transaction ("删除项目数据失败: …"), the owning staff user voids it ("作废项目失败: …").
  void DeleteProject(std::int64_t id);

  // --- Payment plans, payment records and project logs ---------------------------------------
  // "尚未登录", the project access check, "日期格式应为 YYYY-MM-DD", "计划回款日期不能为空",
  // "计划回款金额必须大于0", "新增回款计划失败: …".
  std::int64_t AddPaymentPlan(model::ProjectPaymentPlan plan);
  // A missing id succeeds and changes nothing; "没有操作权限", "删除回款计划失败: …".
  void DeletePaymentPlan(std::int64_t id);
  // "尚未登录", the project access check, "日期格式应为 YYYY-MM-DD", "实际回款日期不能为空",
  // "实际回款金额必须大于0", "内容长度不能超过200个字符", "新增回款记录失败: …".
  std::int64_t AddPaymentRecord(model::ProjectPaymentRecord record);
  // A missing id succeeds and changes nothing; "没有操作权限", "删除回款记录失败: …".
  void DeletePaymentRecord(std::int64_t id);
  // "尚未登录", the project access check, "日志内容不能为空", "日志内容长度不能超过1000个字符",
  // "新增项目日志失败: …".
  std::int64_t AddProjectLog(model::ProjectLog log);
  // "尚未登录", "记录不存在", "没有操作权限" (neither administrator nor creator), "删除项目日志失败: …".
  void DeleteProjectLog(std::int64_t id);

  // --- Attachments ------------------------------------------------------------------------------
  // Files are copied under the attachment root as KIND\ID\STAMP_NAME; a stored path is relative to
  // the application directory, with backslashes ("attachment\project\12\20250301083000_x.pdf").
  // "尚未登录", the project access check, "请选择要上传的文件", "源文件不存在或不是有效文件" (also a
  // device or pipe), "创建附件目录失败: …", "保存附件失败: …", "保存附件记录失败: …" (the copy is
  // removed again). A second file of the same name in the same second is stored as "STAMP_NAME (2).EXT".
  model::UploadResult UploadProjectAttachment(std::int64_t projectId, std::string sourcePath);
  // As above with the customer access check, under customer\ID, and no row is written.
  model::UploadResult UploadCustomerAttachment(std::int64_t customerId, std::string sourcePath);
  // "尚未登录", the project access check, "查询附件失败: …". Newest first; always an array.
  std::vector<model::ProjectAttachment> ListProjectAttachments(std::int64_t projectId);
  // Shows the stored file selected in the file manager. "尚未登录", "附件路径为空", "附件路径非法"
  // (also a path outside every owner's folder), the access check of the project or customer whose
  // folder holds the file ("记录不存在", "没有操作权限"), "附件文件不存在或已被移动" (also for a
  // symbolic link on the way), "打开文件所在位置失败: …".
  void OpenAttachment(std::string savePath);
  // Copies the stored file to target, replacing a file there only once the copy is complete.
  // "尚未登录", the path and access errors above, "请选择保存位置", "保存位置无效",
  // "不能保存到墨衡簿自己的数据文件或附件目录，请选择其他位置", "复制文件失败 PATH: …".
  void SaveAttachmentAs(std::string savePath, std::string targetPath);
  // "尚未登录", "记录不存在", "没有操作权限" (a staff user who does not own the project),
  // the access check of another owner whose folder the stored path names, "删除附件记录失败: …".
  // The stored file is removed too; a file already gone, or a path outside every owner's folder,
  // does not matter.
  void DeleteAttachment(std::int64_t id);

  // --- Backup and restore (administrators only) -----------------------------------------------
  // Packs the database, as it stands at one moment, and every file below the attachment root into
  // an encrypted package "velmora_backup_YYYYMMDD-HHMMSS.zip" in the directory (created when
  // missing; a package of the same name is replaced). Other calls go on meanwhile.
  // "尚未登录", "没有操作权限", on the team server while packages would be sealed with the built-in pass
  // phrase "服务器模式下不能使用内置的备份密码，请先在 installation.json 中设置本机的备份密码",
  // "请选择备份输出目录", "不能保存到墨衡簿自己的数据文件或附件目录，请选择其他
  // 位置" (the folder is in the attachment tree or a restore's staging), "创建备份目录失败: …", "数据库刷盘失败: …",
  // "数据库未初始化", "无法定位数据库文件", "读取文件失败 PATH: …", "打包失败: …", "创建加密器失败: …",
  // "创建 GCM 失败: …", "生成随机数失败: …", "创建备份文件失败: …", "生成备份文件失败: …"; a write
  // error as the files seam reports it. A failed backup leaves no package behind.
  model::BackupResult CreateBackup(std::string directory);
  // Replaces the database and, where the package holds attachments, the attachment tree with the
  // package's, all or nothing: nothing current is touched until the package is authenticated,
  // extracted beside the data and checked; the swap then runs while every other call waits, and
  // any failure puts the old data back. On success the caller is signed out and the end of every
  // account is told (account_events.h, id 0).
  // "尚未登录", "没有操作权限", "请选择备份包", "备份包不存在", "读取备份包失败: …", "备份包无效或已损坏",
  // "备份包格式不正确，请选择本软件导出的备份包", "备份包解密失败，密码不正确或文件已损坏",
  // "创建临时文件失败: …", "创建临时目录失败: …", "打开备份包失败: …", "备份包包含非法路径",
  // "备份包无效：缺少数据库文件", "备份包无效：数据库文件无法读取: …", "磁盘空间不足，无法恢复备份",
  // for a database that is not this program's ledger, or of a version it does not know:
  // "备份包无效：数据库来自更新版本的本软件，请先升级本软件", "备份包无效：不是本软件的数据库（…）" naming
  // what is missing ("版本号 N 无效", "没有任何表", "没有本软件的表", "缺少表 A、B", "表 T 缺少列 A、B"),
  // "关闭数据库失败: …", "恢复数据库失败: …", "恢复附件失败: …", "重新打开数据库失败: …"; a file check the
  // files seam cannot make as it reports it ("读取文件信息失败 PATH: …").
  model::RestoreResult RestoreBackup(std::string path);
  // "尚未登录", "没有操作权限". Whether packages are sealed with the built-in pass phrase (no
  // installation.json of this installation sets its own); the phrase itself is never answered.
  model::BackupStatus GetBackupStatus();

  // --- Automatic backups (administrators only) ------------------------------------------------
  // Packages "velmora_auto_YYYYMMDD_HHMMSS.zip" in the chosen folder, in the manual backup's
  // format, each read back and checked before it counts; the newest keepCount of them stay.
  // "尚未登录", "没有操作权限", "读取自动备份设置失败: …". The settings, the newest package kept, the
  // outcome of the last run and the home screen's warning ("" when all is well).
  model::AutoBackupState GetAutoBackupSettings();
  // "尚未登录", "没有操作权限", "请选择自动备份目录" (switched on without a folder), "保留份数应为 1 到 99
  // 之间的整数", "不能保存到墨衡簿自己的数据文件或附件目录，请选择其他位置", "读取自动备份目录失败: …",
  // "自动备份目录不存在: PATH", "自动备份目录不是文件夹: PATH", "保存自动备份设置失败: …".
  void SaveAutoBackupSettings(model::AutoBackupSettings settings);
  // Backs up now, switched on or not, and waits for it. "尚未登录", "没有操作权限", the team server's
  // pass phrase refusal as CreateBackup's (the run at start records it as its failure), "读取自动备份设置失败:
  // …", "请先选择自动备份目录", "自动备份正在进行，请稍候", the folder messages above, "同名的自动备份包已存在:
  // NAME", the manual backup's messages, "自动备份校验失败: …" (the package is removed), "保存自动备份失败
  // PATH: …", "保存自动备份记录失败: …", "自动备份已取消" (the program is closing). A failure is recorded.
  model::AutoBackupPackage RunAutoBackup();
  // "尚未登录", "没有操作权限", "查询自动备份失败: …". The packages kept in the folder, newest first;
  // always an array.
  std::vector<model::AutoBackupPackage> ListAutoBackups();

  // --- Workbooks -----------------------------------------------------------------------------
  // Each writes one xlsx file at the trimmed path, replacing a file there only with a complete
  // workbook: a failed export leaves it as it was. The folder is not created. A path over 207
  // UTF-16 units, or without the extension .xlsx, fails with the operation's save message.
  // A target that is one of the ledger's own files or inside its attachment tree is refused with
  // "不能保存到墨衡簿自己的数据文件或附件目录，请选择其他位置", after the empty-path message.
  // "尚未登录", "请选择导出保存位置", "查询客户数据失败: …", "设置工作表名称失败: …", a row's read failure
  // as reported, "导出客户清单失败: …". Staff export only their own live customers; newest first.
  model::ExportResult ExportCustomers(std::string path);
  // "尚未登录", "请选择导出保存位置", "查询项目数据失败: …", "设置工作表名称失败: …", a row's read failure
  // as reported, "导出项目回款汇总失败: …". Staff export only their own live projects; a total row follows.
  model::ExportResult ExportProjectSummary(std::string path);
  // "尚未登录", "请选择保存位置", "设置工作表名称失败: …", "生成导入模板失败: …". rowCount is 0.
  model::ExportResult DownloadCustomerImportTemplate(std::string path);
  // "尚未登录", "请选择要导入的 Excel 文件", "无法打开 Excel 文件，请确认文件格式为 .xlsx",
  // "Excel 文件中没有可读取的工作表", "读取 Excel 内容失败: …", "Excel 文件中没有数据行，请先下载模板".
  // Faults of single rows never end the call: they are counted in failed, each with a message
  // "第N行：…" in errors; rows written stay written. Imported customers belong to the caller.
  model::ImportResult ImportCustomers(std::string path);

  // --- Long work -----------------------------------------------------------------------------
  // The exports, the import, backup and restore, upload and save-a-copy report their progress
  // when the page gives them a work id, and stop at their next step when it is cancelled; their
  // answer is then "已取消" (the import: "已导入 N 行，已取消"), and what they wrote is gone again
  // (the import keeps the rows it has written). "尚未登录"; a restore that has begun to put the new
  // data in place runs to its end: "恢复已进入替换阶段，无法取消". A cancel for a work that has
  // ended, or has not begun, changes nothing.
  void CancelWork(std::string workId);

  // --- About ------------------------------------------------------------------------------
  // "尚未登录". The folder that holds the database and the attachments: the program's own when
  // it is writable, else the user's data folder.
  std::string GetDataDirectory();
  // Never fails; no sign-in needed. "desktop" for the program in its window, "server" for the team
  // server, so the page knows whether files come from dialogs or from uploads and downloads.
  std::string GetRunMode();

  // --- Native dialogs and clipboard (no sign-in needed) ------------------------------------
  // "请先修改初始密码" as above; "应用尚未就绪" before the host context is set; "" when the user
  // cancels; the host's own error text when it cannot show the dialog.
  std::string SelectFile(model::DialogOptions options);
  std::string SaveFile(model::DialogOptions options);
  std::string SelectDirectory(model::DialogOptions options);
  // "请先修改初始密码" as above; "应用尚未就绪" before the host context is set; whether the clipboard
  // took the text is not reported.
  void SetClipboard(std::string text);

  // Called once by the window host's start-up hook; not part of the page's interface.
  static void SetContext(std::shared_ptr<platform::HostContext> context);
};

}  // namespace velmora::service

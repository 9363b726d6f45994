// Each calling function must reach its own operation with its arguments in the declared order.
import { beforeEach, describe, expect, it } from 'vitest'
import * as auth from './auth.js'
import * as dashboard from './dashboard.js'
import * as customer from './customer.js'
import * as project from './project.js'
import * as attachment from './attachment.js'
import * as backup from './backup.js'
import * as workbook from './workbook.js'
import * as about from './about.js'
import * as progress from './progress.js'
import { installFakeService } from '../../test/fakeService.js'

const record = { id: 3 }

const table = [
  [auth.login, 'Login', ['admin', 'secret']],
  [auth.logout, 'Logout', []],
  [auth.currentUserInfo, 'CurrentUserInfo', []],
  [auth.changePassword, 'ChangePassword', ['old', 'new', 'new2']],
  [auth.listUsers, 'ListUsers', []],
  [auth.createUser, 'CreateUser', ['li', 'secret', 'staff']],
  [auth.toggleUserEnable, 'ToggleUserEnable', [5]],
  [auth.resetUserPassword, 'ResetUserPassword', [5, 'secret']],
  [dashboard.getDashboard, 'GetDashboard', []],
  [dashboard.globalSearch, 'GlobalSearch', ['张']],
  [dashboard.getReceivableCharts, 'GetReceivableCharts', []],
  [customer.listCustomers, 'ListCustomers', [record]],
  [customer.getCustomer, 'GetCustomer', [12]],
  [customer.getCustomerDetail, 'GetCustomerDetail', [12]],
  [customer.saveCustomer, 'SaveCustomer', [record]],
  [customer.deleteCustomer, 'DeleteCustomer', [12]],
  [customer.addFollow, 'AddFollow', [record]],
  [customer.deleteFollow, 'DeleteFollow', [4]],
  [customer.markFollowVisited, 'MarkFollowVisited', [4]],
  [customer.rescheduleFollowVisit, 'RescheduleFollowVisit', [4, '2025-04-01']],
  [customer.addQuote, 'AddQuote', [record]],
  [customer.deleteQuote, 'DeleteQuote', [4]],
  [project.listProjects, 'ListProjects', [record]],
  [project.getProjectDetail, 'GetProjectDetail', [7]],
  [project.saveProject, 'SaveProject', [record]],
  [project.deleteProject, 'DeleteProject', [7]],
  [project.addPaymentPlan, 'AddPaymentPlan', [record]],
  [project.deletePaymentPlan, 'DeletePaymentPlan', [8]],
  [project.addPaymentRecord, 'AddPaymentRecord', [record]],
  [project.deletePaymentRecord, 'DeletePaymentRecord', [9]],
  [project.addProjectLog, 'AddProjectLog', [record]],
  [project.deleteProjectLog, 'DeleteProjectLog', [10]],
  [attachment.uploadProjectAttachment, 'UploadProjectAttachment', [7, '/home/a/合同.pdf']],
  [attachment.openAttachment, 'OpenAttachment', ['project/7/a.pdf']],
  [attachment.saveAttachmentAs, 'SaveAttachmentAs', ['project/7/a.pdf', '/tmp/a.pdf']],
  [attachment.deleteAttachment, 'DeleteAttachment', [11]],
  [backup.createBackup, 'CreateBackup', ['/backups']],
  [backup.restoreBackup, 'RestoreBackup', ['/backups/velmora_backup_1.zip']],
  [backup.getBackupStatus, 'GetBackupStatus', []],
  [backup.getAutoBackupSettings, 'GetAutoBackupSettings', []],
  [backup.saveAutoBackupSettings, 'SaveAutoBackupSettings', [{ enabled: true, folder: '/备份', keepCount: 7 }]],
  [backup.runAutoBackup, 'RunAutoBackup', []],
  [backup.listAutoBackups, 'ListAutoBackups', []],
  [workbook.exportCustomers, 'ExportCustomers', ['/tmp/客户清单.xlsx']],
  [workbook.exportProjectSummary, 'ExportProjectSummary', ['/tmp/汇总.xlsx']],
  [workbook.downloadCustomerImportTemplate, 'DownloadCustomerImportTemplate', ['/tmp/模板.xlsx']],
  [workbook.importCustomers, 'ImportCustomers', ['/tmp/导入.xlsx']],
  [about.getDataDirectory, 'GetDataDirectory', []],
  [about.getRunMode, 'GetRunMode', []],
  [progress.cancelWork, 'CancelWork', ['k3x9.2']],
]

// The long calls take their work as one more argument, and only when there is one.
const withWorkTable = [
  [workbook.exportCustomers, 'ExportCustomers', ['/tmp/客户清单.xlsx']],
  [workbook.exportProjectSummary, 'ExportProjectSummary', ['/tmp/汇总.xlsx']],
  [workbook.importCustomers, 'ImportCustomers', ['/tmp/导入.xlsx']],
  [backup.createBackup, 'CreateBackup', ['/backups']],
  [backup.restoreBackup, 'RestoreBackup', ['/backups/velmora_backup_1.zip']],
  [attachment.uploadProjectAttachment, 'UploadProjectAttachment', [7, '/home/a/合同.pdf']],
  [attachment.saveAttachmentAs, 'SaveAttachmentAs', ['project/7/a.pdf', '/tmp/a.pdf']],
]

let service
beforeEach(() => {
  // Answers with the operation's own name, so a function wired to the wrong operation shows.
  service = installFakeService({ fallback: (name) => Promise.resolve(name) })
})

describe('calling functions', () => {
  it.each(table.map(([fn, operation, args]) => [fn.name, operation, args, fn]))(
    '%s calls %s with %j',
    async (_, operation, args, fn) => {
      await expect(fn(...args)).resolves.toBe(operation)
      expect(service.calls).toEqual([[operation, args]])
    },
  )

  it.each(withWorkTable.map(([fn, operation, args]) => [fn.name, operation, args, fn]))(
    '%s hands %s its work after %j',
    async (_, operation, args, fn) => {
      await expect(fn(...args, { workId: 'k3x9.1' })).resolves.toBe(operation)
      expect(service.calls).toEqual([[operation, [...args, { workId: 'k3x9.1' }]]])
    },
  )

  it('covers every function the modules export', () => {
    const exported = [about, auth, dashboard, customer, project, attachment, backup, workbook].flatMap(Object.values)
    exported.push(progress.cancelWork)
    expect(new Set(table.map(([fn]) => fn))).toEqual(new Set(exported))
  })
})

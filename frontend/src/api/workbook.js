import { call } from './call.js'
import { withWork } from './progress.js'

/** @typedef {import('./types.js').ExportResult} ExportResult */
/** @typedef {import('./types.js').ImportResult} ImportResult */

/** @type {(targetPath: string, work?: {workId: string}) => Promise<ExportResult>} */
export const exportCustomers = (targetPath, work) => call('ExportCustomers', ...withWork([targetPath], work))
/** @type {(targetPath: string, work?: {workId: string}) => Promise<ExportResult>} */
export const exportProjectSummary = (targetPath, work) =>
  call('ExportProjectSummary', ...withWork([targetPath], work))
/** @type {(targetPath: string) => Promise<ExportResult>} */
export const downloadCustomerImportTemplate = (targetPath) => call('DownloadCustomerImportTemplate', targetPath)
/** @type {(workbookPath: string, work?: {workId: string}) => Promise<ImportResult>} */
export const importCustomers = (workbookPath, work) => call('ImportCustomers', ...withWork([workbookPath], work))

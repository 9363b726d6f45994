import { call } from './call.js'

/** @typedef {import('./types.js').ExportResult} ExportResult */
/** @typedef {import('./types.js').ImportResult} ImportResult */

/** @type {(targetPath: string) => Promise<ExportResult>} */
export const exportCustomers = (targetPath) => call('ExportCustomers', targetPath)
/** @type {(targetPath: string) => Promise<ExportResult>} */
export const exportProjectSummary = (targetPath) => call('ExportProjectSummary', targetPath)
/** @type {(targetPath: string) => Promise<ExportResult>} */
export const downloadCustomerImportTemplate = (targetPath) => call('DownloadCustomerImportTemplate', targetPath)
/** @type {(workbookPath: string) => Promise<ImportResult>} */
export const importCustomers = (workbookPath) => call('ImportCustomers', workbookPath)

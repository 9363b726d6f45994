import { call } from './call.js'

export const exportCustomers = (targetPath) => call('ExportCustomers', targetPath)
export const exportProjectSummary = (targetPath) => call('ExportProjectSummary', targetPath)
export const downloadCustomerImportTemplate = (targetPath) => call('DownloadCustomerImportTemplate', targetPath)
export const importCustomers = (workbookPath) => call('ImportCustomers', workbookPath)

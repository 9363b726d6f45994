// Writing and reading workbooks through the native file dialogs: the two exports, the import
// template and the choice of a workbook to import. The customer list, the project list and the
// tools screen use the same dialogs, so the filter and the flow are kept here once.
import { saveFile } from '@/api/dialog.js'
import { downloadCustomerImportTemplate, exportCustomers, exportProjectSummary } from '@/api/workbook.js'
import { isCancelled } from '@/composables/useLongWork.js'
import { showError, showInfo, showSuccess } from '@/utils/feedback.js'
import { pickFile } from './pickFile.js'
import { byMode } from '@/stores/runMode.js'

/** The one file-type choice of every workbook dialog. */
export const EXCEL_FILTERS = Object.freeze([Object.freeze({ name: 'Excel 文件 (*.xlsx)', pattern: '*.xlsx' })])
const excelFilters = () => EXCEL_FILTERS.map((filter) => ({ ...filter }))

/** An export's proposed file name: the prefix and the time in milliseconds, so exports never collide. */
export const timestampedWorkbookName = (prefix, now = Date.now()) => `${prefix}${now}.xlsx`

/** Runs a call without progress: what a caller without a useLongWork hands on. */
const plainCall = (fn) => fn(undefined)

/**
 * Asks where to save, then writes there with `write(path, work)` and shows `doneText(result)`.
 * Answers the result; null when the user cancelled the dialog (nothing is called, nothing shown),
 * the write was cancelled ("已取消" shown as a note) or the dialog or the write failed (its text
 * shown). startCall (useLongWork's) runs the write with its progress; without one it runs plainly.
 */
export async function writeWorkbookAs({ title, defaultName }, write, doneText, startCall = plainCall) {
  try {
    const path = await saveFile({ title, defaultName, filters: excelFilters() })
    if (!path) return null
    const result = await startCall((work) => write(path, work))
    showSuccess(doneText(result))
    return result
  } catch (error) {
    if (isCancelled(error)) showInfo(error.message)
    else showError(error)
    return null
  }
}

export const exportedText = (result) => `导出成功，共 ${result?.rowCount ?? 0} 条记录`

/** "导出Excel" of the customer list, and the same tile of the tools screen. */
export const exportCustomerList = (startCall) =>
  writeWorkbookAs(
    { title: '导出客户清单', defaultName: timestampedWorkbookName('客户清单_') },
    exportCustomers,
    exportedText,
    startCall,
  )

/** "导出汇总Excel" of the project list, and the same tile of the tools screen. */
export const exportProjectSummaryWorkbook = (startCall) =>
  writeWorkbookAs(
    { title: '导出项目回款汇总', defaultName: timestampedWorkbookName('项目回款汇总_') },
    exportProjectSummary,
    exportedText,
    startCall,
  )

/** The import dialog's first step: the empty template to fill in. */
export const saveImportTemplate = () =>
  writeWorkbookAs(
    { title: '保存客户导入模板', defaultName: '客户导入模板.xlsx' },
    downloadCustomerImportTemplate,
    () => byMode('模板已保存', '模板已开始下载'),
  )

/** The import dialog's second step: answers the chosen workbook's path, '' when cancelled or failed. */
export const chooseImportWorkbook = () => pickFile('选择客户清单文件', EXCEL_FILTERS)

/** The name shown for a chosen path: what follows its last forward or backward slash. */
export const fileNameOf = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)

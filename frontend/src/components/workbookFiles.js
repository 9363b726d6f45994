// Writing and reading workbooks through the native file dialogs: the two exports, the import
// template and the choice of a workbook to import. The customer list, the project list and the
// tools screen use the same dialogs, so the filter and the flow are kept here once.
import { saveFile } from '@/api/dialog.js'
import { downloadCustomerImportTemplate, exportCustomers, exportProjectSummary } from '@/api/workbook.js'
import { showError, showSuccess } from '@/utils/feedback.js'
import { pickFile } from './pickFile.js'

/** The one file-type choice of every workbook dialog. */
export const EXCEL_FILTERS = Object.freeze([Object.freeze({ name: 'Excel 文件 (*.xlsx)', pattern: '*.xlsx' })])
const excelFilters = () => EXCEL_FILTERS.map((filter) => ({ ...filter }))

/** An export's proposed file name: the prefix and the time in milliseconds, so exports never collide. */
export const timestampedWorkbookName = (prefix, now = Date.now()) => `${prefix}${now}.xlsx`

/**
 * Asks where to save, then writes there with `write(path)` and shows `doneText(result)`. Answers the
 * result; null when the user cancelled (nothing is called, nothing shown) or the dialog or the write
 * failed (its text shown).
 */
export async function writeWorkbookAs({ title, defaultName }, write, doneText) {
  try {
    const path = await saveFile({ title, defaultName, filters: excelFilters() })
    if (!path) return null
    const result = await write(path)
    showSuccess(doneText(result))
    return result
  } catch (error) {
    showError(error)
    return null
  }
}

export const exportedText = (result) => `导出成功，共 ${result?.rowCount ?? 0} 条记录`

/** "导出Excel" of the customer list, and the same tile of the tools screen. */
export const exportCustomerList = () =>
  writeWorkbookAs({ title: '导出客户清单', defaultName: timestampedWorkbookName('客户清单_') }, exportCustomers, exportedText)

/** "导出汇总Excel" of the project list, and the same tile of the tools screen. */
export const exportProjectSummaryWorkbook = () =>
  writeWorkbookAs(
    { title: '导出项目回款汇总', defaultName: timestampedWorkbookName('项目回款汇总_') },
    exportProjectSummary,
    exportedText,
  )

/** The import dialog's first step: the empty template to fill in. */
export const saveImportTemplate = () =>
  writeWorkbookAs(
    { title: '保存客户导入模板', defaultName: '客户导入模板.xlsx' },
    downloadCustomerImportTemplate,
    () => '模板已保存',
  )

/** The import dialog's second step: answers the chosen workbook's path, '' when cancelled or failed. */
export const chooseImportWorkbook = () => pickFile('选择客户清单文件', EXCEL_FILTERS)

/** The name shown for a chosen path: what follows its last forward or backward slash. */
export const fileNameOf = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)

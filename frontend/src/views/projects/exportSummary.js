// "导出汇总Excel": the project payment summary through the native save dialog. The tools screen
// offers the same export.
import { exportProjectSummary } from '@/api/workbook.js'
import { exportedText, timestampedWorkbookName, writeWorkbookAs } from '@/views/customers/workbookFiles.js'

export const exportProjectSummaryWorkbook = () =>
  writeWorkbookAs(
    { title: '导出项目回款汇总', defaultName: timestampedWorkbookName('项目回款汇总_') },
    exportProjectSummary,
    exportedText,
  )

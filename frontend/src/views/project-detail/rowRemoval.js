// Deleting one plan, payment record, log entry or attachment of a project, after the user confirms.
import { deleteAttachment } from '@/api/attachment.js'
import { deletePaymentPlan, deletePaymentRecord, deleteProjectLog } from '@/api/project.js'
import { confirmThen } from '@/utils/confirmThen.js'

const ROWS = Object.freeze({
  plan: { question: '确定删除该回款计划吗？', remove: deletePaymentPlan },
  record: { question: '确定删除该回款记录吗？', remove: deletePaymentRecord },
  log: { question: '确定删除该日志吗？', remove: deleteProjectLog },
  attachment: { question: '确定删除该附件吗？', remove: deleteAttachment, done: '附件已删除' },
})

/** Answers true once the row is gone; false when the user backed out or the call failed (shown). */
export function removeRow(kind, id) {
  const row = ROWS[kind]
  return confirmThen({ message: row.question, box: { danger: true }, action: () => row.remove(id), done: row.done ?? '已删除' })
}

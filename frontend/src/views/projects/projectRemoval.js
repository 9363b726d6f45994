// Removing a project, from the list and from the detail. An administrator's delete is permanent and
// takes the plans, records, logs and attachments with it; anyone else only voids the project, so
// the words the user confirms must say which of the two is about to happen.
import { deleteProject } from '@/api/project.js'
import { confirmThen } from '@/utils/confirmThen.js'

const ADMIN_WORDING = Object.freeze({
  action: '删除',
  message: '删除后项目的回款计划、回款记录、日志与附件数据将被永久清除，确定继续吗？',
  title: '确认删除',
  done: '项目已删除',
})

const STAFF_WORDING = Object.freeze({
  action: '作废',
  message: '作废后该项目将不再显示在列表中（数据保留），确定继续吗？',
  title: '确认作废',
  done: '项目已作废',
})

export const removalWording = (isAdmin) => (isAdmin ? ADMIN_WORDING : STAFF_WORDING)

/**
 * Asks, then deletes or voids the project. Answers true once the service has done it; false when
 * the user backed out or the call failed (the failure is shown).
 */
export function removeProject(projectId, isAdmin) {
  const { message, title, done } = removalWording(isAdmin)
  return confirmThen({ message, title, action: () => deleteProject(projectId), done })
}

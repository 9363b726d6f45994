// Removing a customer or a project, from its list and from its detail. An administrator's delete is
// permanent and takes everything that hangs on the record with it; anyone else only voids it, so the
// words the user confirms must say which of the two is about to happen.
import { computed } from 'vue'
import { deleteCustomer } from '@/api/customer.js'
import { deleteProject } from '@/api/project.js'
import { useUserStore } from '@/stores/user.js'
import { confirmThen } from '@/utils/confirmThen.js'

const KINDS = Object.freeze({
  customer: {
    remove: deleteCustomer,
    admin: Object.freeze({
      action: '删除',
      title: '确认删除',
      message: '删除后客户及其跟进、报价、关联项目数据将被永久清除，确定继续吗？',
      done: '客户已删除',
    }),
    staff: Object.freeze({
      action: '作废',
      title: '确认作废',
      message: '作废后该客户将不再显示在列表中（数据保留），确定继续吗？',
      done: '客户已作废',
    }),
  },
  project: {
    remove: deleteProject,
    admin: Object.freeze({
      action: '删除',
      title: '确认删除',
      message: '删除后项目的回款计划、回款记录、日志与附件数据将被永久清除，确定继续吗？',
      done: '项目已删除',
    }),
    staff: Object.freeze({
      action: '作废',
      title: '确认作废',
      message: '作废后该项目将不再显示在列表中（数据保留），确定继续吗？',
      done: '项目已作废',
    }),
  },
})

/** The button, the confirmation and the toast for a 'customer' or a 'project'. */
export const removalWording = (kind, isAdmin) => KINDS[kind][isAdmin ? 'admin' : 'staff']

/**
 * The wording for the signed-in user, and `remove(id)`: asks, then deletes or voids. It answers
 * true once the service has done it; false when the user backed out or the call failed (shown).
 */
export function useRemoval(kind) {
  const user = useUserStore()
  const wording = computed(() => removalWording(kind, user.isAdmin))
  function remove(id) {
    const { message, title, done } = wording.value
    return confirmThen({ message, title, box: { danger: true }, action: () => KINDS[kind].remove(id), done })
  }
  return { wording, remove }
}

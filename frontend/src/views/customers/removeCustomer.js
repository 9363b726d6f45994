// Voiding (staff) or deleting (administrator) a customer, the same from the list and the detail.
import { deleteCustomer } from '@/api/customer.js'
import { confirmThen } from '@/utils/confirmThen.js'

/** The confirmation and the toast: an administrator removes for good, staff only void. */
export function removalWording(isAdmin) {
  return isAdmin
    ? {
        action: '删除',
        title: '确认删除',
        message: '删除后客户及其跟进、报价、关联项目数据将被永久清除，确定继续吗？',
        done: '客户已删除',
      }
    : {
        action: '作废',
        title: '确认作废',
        message: '作废后该客户将不再显示在列表中（数据保留），确定继续吗？',
        done: '客户已作废',
      }
}

/**
 * Asks, then removes. Answers true once the customer is gone; false when the user cancelled or the
 * call failed (its text shown, or "操作失败" when it carries none).
 */
export function confirmAndRemoveCustomer(customerId, isAdmin) {
  const { message, title, done } = removalWording(isAdmin)
  return confirmThen({ message, title, action: () => deleteCustomer(customerId), done })
}

// "已回访" and "改期" on a follow-up's next visit, as the dashboard and the customer detail offer
// them: one call at a time per follow-up, the toast, and the screen told to read again.
import { reactive, ref } from 'vue'
import { markFollowVisited } from '@/api/customer.js'
import { showError, showSuccess } from '@/utils/feedback.js'

/** `reload()` reads the screen afresh after either action. */
export function useVisitActions(reload) {
  const marking = reactive(new Set())
  const rescheduleVisible = ref(false)
  const rescheduling = ref({ followId: 0, nextVisitTime: '', customerName: '' })

  async function markVisited(followId) {
    if (marking.has(followId)) return
    marking.add(followId)
    try {
      await markFollowVisited(followId)
      showSuccess('已标记为已回访')
      await reload()
    } catch (error) {
      showError(error)
    } finally {
      marking.delete(followId)
    }
  }

  function reschedule({ followId, nextVisitTime = '', customerName = '' }) {
    rescheduling.value = { followId, nextVisitTime, customerName }
    rescheduleVisible.value = true
  }

  return { marking, markVisited, reschedule, rescheduleVisible, rescheduling }
}

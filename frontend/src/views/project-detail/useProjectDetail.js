// The one project the detail screen shows, with the rows that hang on it, as the last read gave them.
import { ref, shallowRef } from 'vue'
import { getProjectDetail } from '@/api/project.js'
import { showError } from '@/utils/feedback.js'

const asList = (value) => (Array.isArray(value) ? value : [])

export function useProjectDetail(projectId) {
  const project = shallowRef(null)
  const plans = shallowRef([])
  const records = shallowRef([])
  const logs = shallowRef([])
  const attachments = shallowRef([])
  const loading = ref(false)

  // A reload after a change can overlap a slower earlier read; only the newest answer is shown.
  let newest = 0

  /** Reads the project afresh; a failure is shown and what is on screen stays. */
  async function load() {
    const ticket = ++newest
    loading.value = true
    try {
      const detail = await getProjectDetail(projectId)
      if (ticket !== newest) return
      project.value = detail?.project ?? null
      plans.value = asList(detail?.plans)
      records.value = asList(detail?.records)
      logs.value = asList(detail?.logs)
      attachments.value = asList(detail?.attachments)
    } catch (error) {
      if (ticket === newest) showError(error)
    } finally {
      if (ticket === newest) loading.value = false
    }
  }

  return { project, plans, records, logs, attachments, loading, load }
}

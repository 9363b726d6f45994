// The one project the detail screen shows, with the rows that hang on it, as the last read gave them.
import { ref, shallowRef } from 'vue'
import { getProjectDetail } from '@/api/project.js'
import { useLatest } from '@/composables/useLatest.js'
import { asList } from '@/utils/asList.js'
import { errorText } from '@/api/call.js'
import { showError } from '@/utils/feedback.js'

export function useProjectDetail(projectId) {
  const project = shallowRef(null)
  const plans = shallowRef([])
  const records = shallowRef([])
  const logs = shallowRef([])
  const attachments = shallowRef([])
  const loading = ref(false)
  // Why the project cannot be shown at all (another user's project, one that is gone): the screen
  // says so in place of an empty detail. Once a project is on screen a failed reload only warns.
  const refusal = ref('')

  // A reload after a change can overlap a slower earlier read; only the newest answer is shown.
  const latest = useLatest(() => getProjectDetail(projectId), {
    busy: loading,
    onAnswer(detail) {
      refusal.value = ''
      project.value = detail?.project ?? null
      plans.value = asList(detail?.plans)
      records.value = asList(detail?.records)
      logs.value = asList(detail?.logs)
      attachments.value = asList(detail?.attachments)
    },
    onError(error) {
      if (project.value) showError(error)
      else refusal.value = errorText(error)
    },
  })

  /** Reads the project afresh; a failure is shown and what is on screen stays. */
  const load = () => latest.run()

  return { project, plans, records, logs, attachments, loading, refusal, load }
}

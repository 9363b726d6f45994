// The one customer the detail screen shows, with its follow-ups, quotations and projects, as the
// last read gave them. The router keeps the screen when the address names another customer (picked
// from the global search), so a new id starts afresh rather than keep showing the last one.
import { ref, shallowRef, toValue, watch } from 'vue'
import { getCustomerDetail } from '@/api/customer.js'
import { useLatest } from '@/composables/useLatest.js'
import { asList } from '@/utils/asList.js'
import { errorText } from '@/api/call.js'
import { showError } from '@/utils/feedback.js'

/** `customerId` is a ref or getter of the id the address names. */
export function useCustomerDetail(customerId) {
  const customer = shallowRef(null)
  const follows = shallowRef([])
  const quotes = shallowRef([])
  const projects = shallowRef([])
  const loading = ref(false)
  // Why the customer cannot be shown at all (another user's customer, one that is gone): the screen
  // says so in place of an empty detail. Once a customer is on screen a failed reload only warns.
  const refusal = ref('')

  function show(detail) {
    refusal.value = ''
    customer.value = detail?.customer ?? null
    follows.value = asList(detail?.follows)
    quotes.value = asList(detail?.quotes)
    projects.value = asList(detail?.projects)
  }

  // Only the answer for the customer now named by the address may reach the screen.
  const latest = useLatest(() => getCustomerDetail(toValue(customerId)), {
    busy: loading,
    onAnswer: show,
    onError(error) {
      if (customer.value) showError(error)
      else refusal.value = errorText(error)
    },
  })

  /** Reads the customer afresh; a failure is shown and what is on screen stays. */
  const load = () => latest.run()

  watch(
    () => toValue(customerId),
    () => {
      show(null)
      load()
    },
    { immediate: true },
  )

  return { customer, follows, quotes, projects, loading, refusal, load }
}

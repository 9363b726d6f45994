// The home screen's state: one GetDashboard per opening, copied into counters and lists, and the
// reminder dialog built from what is due. Nothing is kept between openings.
import { onBeforeUnmount, reactive, ref } from 'vue'
import { ElNotification } from 'element-plus'
import 'element-plus/es/components/notification/style/css'
import { getDashboard } from '@/api/dashboard.js'
import { useLatest } from '@/composables/useLatest.js'
import { reminderEntries } from './reminderEntries.js'

const emptyStats = () => ({ visitPendingCount: 0, paymentOverdueCount: 0, customerTotal: 0, totalDueAmount: 0 })

/** `onAnswer(data)`, when given, hears of each answer as it comes, before it is drawn. */
export function useDashboard({ onAnswer } = {}) {
  const stats = reactive(emptyStats())
  const visits = ref([])
  const payments = ref([])
  const reminders = ref([])
  const reminderVisible = ref(false)
  const loading = ref(false)

  // A reload after "已回访" or "改期" refreshes the figures without greeting the user again.
  let greet = true
  const latest = useLatest(getDashboard, {
    busy: loading,
    onAnswer(data) {
      Object.assign(stats, emptyStats(), data?.stats)
      visits.value = data?.visits ?? []
      payments.value = data?.payments ?? []
      reminders.value = reminderEntries(visits.value, payments.value)
      if (greet) reminderVisible.value = reminders.value.length > 0
      onAnswer?.(data)
    },
    onError: (error) => ElNotification({ type: 'error', title: '加载失败', message: error.message }),
  })
  // An answer that arrives after the user has left the screen (signed out behind the page's back,
  // say) belongs to no screen any more and is dropped rather than shown over the next one.
  onBeforeUnmount(latest.discard)

  /** Reads the dashboard; the reminder dialog opens for what is due unless `quiet`. */
  const load = ({ quiet = false } = {}) => {
    greet = !quiet
    return latest.run()
  }

  return { stats, visits, payments, reminders, reminderVisible, loading, load }
}

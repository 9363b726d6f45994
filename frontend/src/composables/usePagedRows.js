// A detail's rows shown a page at a time. The detail's read answers every row (a heavy record's
// answer is still small and quick); drawing them all is what takes long, so only one page of them
// is in the page at once. Sums and counters are taken from `rows`, never from the page.
import { computed, reactive, ref, toValue, watch } from 'vue'

export const DETAIL_PAGE_SIZE = 10

/** `rows` is a ref or getter of the whole list. Answers a reactive object (its refs unwrapped). */
export function usePagedRows(rows, pageSize = DETAIL_PAGE_SIZE) {
  const wanted = ref(1)
  const total = computed(() => toValue(rows)?.length ?? 0)
  const pageCount = computed(() => Math.max(1, Math.ceil(total.value / pageSize)))
  // A removal that empties the last page shows the page before it rather than nothing.
  const page = computed({
    get: () => Math.min(Math.max(1, wanted.value), pageCount.value),
    set: (value) => {
      wanted.value = value
    },
  })
  const pageRows = computed(() => {
    const start = (page.value - 1) * pageSize
    return (toValue(rows) ?? []).slice(start, start + pageSize)
  })
  return reactive({ page, pageSize, total, pageCount, pageRows, reset: () => (wanted.value = 1) })
}

/** As usePagedRows, back on page 1 whenever `key` (the record's id) changes. */
export function usePagedRowsOf(key, rows, pageSize) {
  const paged = usePagedRows(rows, pageSize)
  watch(() => toValue(key), paged.reset)
  return paged
}

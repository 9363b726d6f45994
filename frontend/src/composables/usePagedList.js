// The state of a paged list screen (customers, projects): its filters, the page shown, the rows of
// the last answer and whether a query is running. The list operations answer a PageResult
// { list, total, page, pageSize, totalPage }.
import { computed, reactive, ref, shallowRef } from 'vue'
import { LIST_PAGE_SIZE, PAGE_SIZES } from '@/constants/options.js'
import { asList } from '@/utils/asList.js'
import { showError } from '@/utils/feedback.js'
import { useLatest } from './useLatest.js'

/**
 * `fetchPage(query)` runs the list operation with the filters, `page` and `pageSize` and answers its
 * PageResult. `filters` gives the filter fields and their initial values. A failure keeps the rows
 * shown and is handed to `onError` (an error toast unless told otherwise).
 */
export function usePagedList(
  fetchPage,
  { filters = {}, pageSize = LIST_PAGE_SIZE, storageKey = '', onError = showError } = {},
) {
  const state = {
    filters: reactive({ ...filters }),
    rows: shallowRef([]),
    total: ref(0),
    totalPage: ref(0),
    page: ref(1),
    pageSize: ref(rememberedPageSize(storageKey, pageSize)),
    /** The column the server sorts by ('' for the newest first) and 'asc' or 'desc'. */
    sort: reactive({ by: '', order: '' }),
    loading: ref(false),
  }

  // Only a chosen order is sent, so the query of a list in its own order stays as it was.
  const sortArgs = () => (state.sort.by ? { sortBy: state.sort.by, sortOrder: state.sort.order || 'asc' } : {})

  // Queries can overlap (a quick second search, a reload after a change while a page is loading).
  const query = () => ({ ...state.filters, page: state.page.value, pageSize: state.pageSize.value, ...sortArgs() })
  const latest = useLatest(() => fetchPage(query()), {
    busy: state.loading,
    onAnswer(result) {
      state.rows.value = asList(result?.list)
      state.total.value = Number(result?.total) || 0
      state.totalPage.value = Number(result?.totalPage) || 0
    },
    onError,
  })

  /** Loads the current page with the current filters; answers when that query is over. */
  const load = () => latest.run()

  /** A new search starts again on page 1. */
  function search() {
    state.page.value = 1
    return load()
  }

  /** Shows another page; pages below 1 are not asked for. */
  function goToPage(page) {
    state.page.value = Math.max(1, page)
    return load()
  }

  /** Another page size, remembered for this list on this computer; back to page 1. */
  function setPageSize(size) {
    if (!PAGE_SIZES.includes(size)) return Promise.resolve(false)
    state.pageSize.value = size
    rememberPageSize(storageKey, size)
    return search()
  }

  /** Sorts by `by` ('' for the list's own order) in `order` ('asc' or 'desc'); back to page 1. */
  function sortBy(by, order) {
    state.sort.by = by || ''
    state.sort.order = by ? order || 'asc' : ''
    return search()
  }

  return {
    ...state,
    load,
    setPageSize,
    sortBy,
    reload: load,
    search,
    goToPage,
    previousPage: () => goToPage(state.page.value - 1),
    nextPage: () => goToPage(state.page.value + 1),
    /** "‹" is off on page 1, "›" on the last page and when there is none. */
    canGoBack: computed(() => state.page.value > 1),
    canGoForward: computed(() => state.page.value < state.totalPage.value),
    /** The pager's "page / count" shows 1 / 1 for an empty list. */
    pageCount: computed(() => state.totalPage.value || 1),
  }
}

// The page size a list was last shown at on this computer; the default when none was kept, the
// storage is out of reach, or what it holds is not one of the sizes offered.
function rememberedPageSize(storageKey, fallback) {
  if (!storageKey) return fallback
  try {
    const kept = Number(globalThis.localStorage?.getItem(`velmora.pageSize.${storageKey}`))
    return PAGE_SIZES.includes(kept) ? kept : fallback
  } catch {
    return fallback
  }
}

function rememberPageSize(storageKey, size) {
  if (!storageKey) return
  try {
    globalThis.localStorage?.setItem(`velmora.pageSize.${storageKey}`, String(size))
  } catch {
    // A storage that is full or refused only costs the choice at the next start.
  }
}

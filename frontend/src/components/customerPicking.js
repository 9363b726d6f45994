// What a customer picker offers: a small page of the customer list for what was typed, with the
// chosen customer kept among the options so the picker always shows it by name.

/** How many customers one search offers; typing more narrows it. */
export const PICKER_PAGE_SIZE = 20
/** How long typing must pause before the list is asked. */
export const PICKER_DELAY_MS = 250

/** The customer list query for the typed text: the list's own keyword, newest first. */
export const pickerQuery = (typed) => ({
  keyword: String(typed ?? '').trim(),
  type: '',
  level: '',
  page: 1,
  pageSize: PICKER_PAGE_SIZE,
})

/**
 * The options to show: the found customers, with the chosen one ({ id, name }) first when it is
 * not among them.
 */
export function pickerOptions(found, chosen) {
  const list = Array.isArray(found) ? found : []
  if (!chosen?.id || list.some((customer) => customer.id === chosen.id)) return list
  return [{ id: chosen.id, name: chosen.name || `#${chosen.id}` }, ...list]
}

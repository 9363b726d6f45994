// The fixed choices the screens offer, in the order they offer them. The service accepts exactly
// these values, so a screen takes its options from here rather than spelling them out again.

export const CUSTOMER_TYPES = Object.freeze(['潜在客户', '工程客户', '商贸客户', '维保客户'])
export const DEFAULT_CUSTOMER_TYPE = CUSTOMER_TYPES[0]

export const CUSTOMER_LEVELS = Object.freeze(['A', 'B', 'C'])
export const DEFAULT_CUSTOMER_LEVEL = 'C'

export const PROJECT_STATES = Object.freeze(['洽谈中', '执行中', '已完工', '暂停'])
export const DEFAULT_PROJECT_STATE = PROJECT_STATES[0]

export const FOLLOW_TYPES = Object.freeze(['电话', '微信', '上门'])
export const DEFAULT_FOLLOW_TYPE = FOLLOW_TYPES[0]

/** The page size of the customer and project lists. */
export const LIST_PAGE_SIZE = 20
/** The page sizes a list offers. */
export const PAGE_SIZES = Object.freeze([20, 50, 100])

/** Options in the shape the kit's selects and radio groups take: label and value alike. */
export const asOptions = (values) => values.map((value) => ({ label: value, value }))

/** The small tag of a customer level: A in the primary colour, B in amber, anything else a grey C. */
export function levelTag(level) {
  if (level === 'A') return { type: 'primary', text: 'A' }
  if (level === 'B') return { type: 'warning', text: 'B' }
  return { type: 'info', text: 'C' }
}

// A Map, so a state such as "toString" does not find the members every plain object inherits.
const PROJECT_STATE_TAG_TYPES = new Map([
  ['已完工', 'success'],
  ['执行中', 'primary'],
  ['暂停', 'warning'],
])

/** The kit's tag kind for a project state; a state the list does not know is grey. */
export const projectStateTagType = (state) => PROJECT_STATE_TAG_TYPES.get(state) ?? 'info'

/** The largest amount a form takes; every table and tile is laid out to show it whole. */
export const MAX_AMOUNT = 999999999.99

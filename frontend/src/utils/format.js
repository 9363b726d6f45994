// Display formatting shared by the screens. Pure functions: none of them changes data.

const EMPTY = '—'
const moneyFormat = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 })

const isEmpty = (value) => value === undefined || value === null || value === ''

/** A number from what the service or a form holds; empty and non-numeric count as 0. */
function toNumber(value) {
  const number = Number(isEmpty(value) ? 0 : value)
  return Number.isFinite(number) ? number : 0
}

const pad2 = (n) => String(n).padStart(2, '0')

/** 1234.5 → "1,234.5": thousands grouped, at most two decimals, no trailing zeros. */
export function formatMoney(value) {
  return moneyFormat.format(toNumber(value))
}

/** An amount with its currency sign: 1234.5 → "¥1,234.5". */
export const yuan = (value) => `¥${formatMoney(value)}`

const WAN = 1e4
const YI = 1e8
// A compact figure keeps one decimal, grouped like the full amounts: "¥9,999.0万", "¥1,879.2亿".
const compactFormat = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 1, maximumFractionDigits: 1 })
const countFormat = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 0 })

/**
 * A sum for a tile: below 1万 the full amount (9999 → "¥9,999"), then 万 with one decimal
 * (12345 → "¥1.2万"), from 1亿 up 亿 with one decimal (187924790000 → "¥1,879.2亿"). The unit is
 * chosen after rounding, so 99,999,999.99 reads "¥1.0亿" rather than "¥10,000.0万". A negative
 * sum reads as its size with the sign in front of the figure, as the full amounts do.
 */
export function formatMoneyCompact(value) {
  const number = toNumber(value)
  const size = Math.abs(number)
  if (size < WAN) return yuan(number)
  const sign = number < 0 ? '-' : ''
  const inWan = Number((size / WAN).toFixed(1))
  if (inWan < WAN) return `¥${sign}${compactFormat.format(inWan)}万`
  return `¥${sign}${compactFormat.format(size / YI)}亿`
}

/** A counter with its thousands grouped: 98621 → "98,621"; empty and non-numeric count as 0. */
export const formatCount = (value) => countFormat.format(toNumber(value))

/** A time as local "YYYY-MM-DD HH:MM"; text that is no valid time is shown as it is. */
export function formatDateTime(value) {
  if (isEmpty(value)) return EMPTY
  const time = value instanceof Date ? value : new Date(value)
  if (Number.isNaN(time.getTime())) return String(value)
  const day = `${time.getFullYear()}-${pad2(time.getMonth() + 1)}-${pad2(time.getDate())}`
  return `${day} ${pad2(time.getHours())}:${pad2(time.getMinutes())}`
}

/**
 * The date part of a time or date text. Cuts the text rather than converting zones, so a UTC time
 * from the service shows its UTC date.
 */
export function formatDate(value) {
  if (isEmpty(value)) return EMPTY
  if (typeof value === 'string') {
    const characters = Array.from(value)
    if (characters.length >= 10) return characters.slice(0, 10).join('')
  }
  return formatDateTime(value)
}

/** "13812345678" → "138****5678"; shorter than seven characters stays as it is. */
export function maskPhone(value) {
  const characters = Array.from(isEmpty(value) ? '' : String(value).trim())
  if (characters.length < 7) return characters.join('')
  return `${characters.slice(0, 3).join('')}****${characters.slice(-4).join('')}`
}

/** The part as a whole-number share of the whole in per cent, held between 0 and 100. */
export function percentOf(whole, part) {
  const total = toNumber(whole)
  if (total <= 0) return 0
  const share = Math.round((toNumber(part) / total) * 100)
  return Math.min(100, Math.max(0, share))
}

const KIB = 1024
const MIB = 1024 * 1024

/** 1023 → "1023 B", 1536 → "1.5 KB", 3 × 1024 × 1024 → "3.00 MB"; a missing size counts as 0. */
export function formatFileSize(bytes) {
  const size = toNumber(bytes)
  if (size < KIB) return `${size} B`
  if (size < MIB) return `${(size / KIB).toFixed(1)} KB`
  return `${(size / MIB).toFixed(2)} MB`
}

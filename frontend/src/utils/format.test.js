import { describe, expect, it } from 'vitest'
import { formatDate, formatDateTime, formatFileSize, formatMoney, formatMoneyCompact, maskPhone, percentOf, yuan } from './format.js'

describe('test zone', () => {
  it('runs eight hours ahead of UTC, as the local-time cases assume', () => {
    expect(new Date('2025-03-01T00:00:00Z').getTimezoneOffset()).toBe(-480)
  })
})

const cases = [
  // [function, arguments, expected]
  [formatMoney, [0], '0'],
  [formatMoney, [1234.5], '1,234.5'],
  [formatMoney, [1234.567], '1,234.57'],
  [formatMoney, [1234.0], '1,234'],
  [formatMoney, [1234.005 + 0.001], '1,234.01'],
  [formatMoney, [1234567.8], '1,234,567.8'],
  [formatMoney, [-1234.5], '-1,234.5'],
  [formatMoney, [''], '0'],
  [formatMoney, [null], '0'],
  [formatMoney, [undefined], '0'],
  [formatMoney, ['2500.25'], '2,500.25'],
  [formatMoney, ['not a number'], '0'],

  [yuan, [1234.5], '¥1,234.5'],
  [yuan, [0], '¥0'],
  [yuan, [undefined], '¥0'],
  [yuan, [null], '¥0'],
  [yuan, ['x'], '¥0'],

  [formatMoneyCompact, [12345], '¥1.2万'],
  [formatMoneyCompact, [10000], '¥1.0万'],
  [formatMoneyCompact, [1250000], '¥125.0万'],
  [formatMoneyCompact, [9999], '¥9,999'],
  [formatMoneyCompact, [9999.5], '¥9,999.5'],
  [formatMoneyCompact, [0], '¥0'],
  [formatMoneyCompact, [''], '¥0'],

  [formatDateTime, ['2025-03-01T08:30:00Z'], '2025-03-01 16:30'],
  [formatDateTime, ['2025-12-31T16:05:09Z'], '2026-01-01 00:05'],
  [formatDateTime, [new Date(Date.UTC(2025, 0, 5, 1, 2))], '2025-01-05 09:02'],
  [formatDateTime, [''], '—'],
  [formatDateTime, [null], '—'],
  [formatDateTime, [undefined], '—'],
  [formatDateTime, ['明天上午'], '明天上午'],

  [formatDate, ['2025-03-01T08:30:00Z'], '2025-03-01'],
  [formatDate, ['2025-12-31T20:00:00Z'], '2025-12-31'],
  [formatDate, ['2025-03-01'], '2025-03-01'],
  [formatDate, ['2025-03-01 16:30:00'], '2025-03-01'],
  [formatDate, [''], '—'],
  [formatDate, [null], '—'],
  [formatDate, ['垃圾'], '垃圾'],
  [formatDate, [new Date(Date.UTC(2025, 2, 1, 20, 0))], '2025-03-02 04:00'],

  [maskPhone, ['13812345678'], '138****5678'],
  [maskPhone, ['  13812345678  '], '138****5678'],
  [maskPhone, ['1234567'], '123****4567'],
  [maskPhone, ['123456'], '123456'],
  [maskPhone, [' 123456 '], '123456'],
  [maskPhone, [''], ''],
  [maskPhone, [null], ''],

  [percentOf, [0, 50], 0],
  [percentOf, [-10, 5], 0],
  [percentOf, [200, 50], 25],
  [percentOf, [3, 1], 33],
  [percentOf, [3, 2], 67],
  [percentOf, [100, 150], 100],
  [percentOf, [100, -5], 0],
  [percentOf, ['', 5], 0],
  [percentOf, [100, ''], 0],
  [percentOf, [100, 100], 100],

  [formatFileSize, [0], '0 B'],
  [formatFileSize, [1023], '1023 B'],
  [formatFileSize, [1024], '1.0 KB'],
  [formatFileSize, [1536], '1.5 KB'],
  [formatFileSize, [1024 * 1024 - 1], '1024.0 KB'],
  [formatFileSize, [1024 * 1024], '1.00 MB'],
  [formatFileSize, [3 * 1024 * 1024], '3.00 MB'],
  [formatFileSize, [2.5 * 1024 * 1024 * 1024], '2560.00 MB'],
  [formatFileSize, [undefined], '0 B'],
  [formatFileSize, [null], '0 B'],
]

describe('formatting', () => {
  it.each(cases.map(([format, args, expected]) => [format.name, args, expected, format]))(
    '%s(%j) gives %j',
    (_, args, expected, format) => {
      expect(format(...args)).toBe(expected)
    },
  )
})

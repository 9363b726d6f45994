import { describe, expect, it } from 'vitest'
import {
  formatCount,
  formatDate,
  formatDateTime,
  formatFileSize,
  formatMoney,
  formatMoneyCompact,
  maskPhone,
  percentOf,
  yuan,
} from './format.js'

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
  [formatMoneyCompact, ['x'], '¥0'],
  // Each side of each unit's boundary, and the largest amount a form takes.
  [formatMoneyCompact, [9999.99], '¥9,999.99'],
  [formatMoneyCompact, [10000.01], '¥1.0万'],
  [formatMoneyCompact, [99990000], '¥9,999.0万'],
  [formatMoneyCompact, [99994999.99], '¥9,999.5万'],
  [formatMoneyCompact, [99999499.99], '¥9,999.9万'],
  [formatMoneyCompact, [99999500], '¥1.0亿'],
  [formatMoneyCompact, [99999999.99], '¥1.0亿'],
  [formatMoneyCompact, [100000000], '¥1.0亿'],
  [formatMoneyCompact, [123456789.12], '¥1.2亿'],
  [formatMoneyCompact, [999999999.99], '¥10.0亿'],
  [formatMoneyCompact, [18792479000], '¥187.9亿'],
  [formatMoneyCompact, [187924790000], '¥1,879.2亿'],
  [formatMoneyCompact, ['1500000000'], '¥15.0亿'],
  // A negative sum keeps its unit by size, with the sign where the full amounts put it.
  [formatMoneyCompact, [-9999.5], '¥-9,999.5'],
  [formatMoneyCompact, [-10000], '¥-1.0万'],
  [formatMoneyCompact, [-12345], '¥-1.2万'],
  [formatMoneyCompact, [-99999999.99], '¥-1.0亿'],
  [formatMoneyCompact, [-250000000], '¥-2.5亿'],

  [yuan, [999999999.99], '¥999,999,999.99'],
  [yuan, [-999999999.99], '¥-999,999,999.99'],
  [yuan, [0.01], '¥0.01'],

  [formatCount, [0], '0'],
  [formatCount, [999], '999'],
  [formatCount, [1000], '1,000'],
  [formatCount, [98621], '98,621'],
  [formatCount, [200000], '200,000'],
  [formatCount, [1234567], '1,234,567'],
  [formatCount, ['98621'], '98,621'],
  [formatCount, [null], '0'],
  [formatCount, [undefined], '0'],
  [formatCount, ['x'], '0'],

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

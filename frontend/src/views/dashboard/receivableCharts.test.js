import { describe, expect, it } from 'vitest'
import { AGEING_BUCKETS, ageingLabel, axisMoney, ageingOption, bucketKeyAt, chartsAreEmpty, monthLabel, trendOption } from './receivableCharts.js'

const months = [
  { month: '2026-01', plannedAmount: 0, receivedAmount: 0 },
  { month: '2026-02', plannedAmount: 123456789.99, receivedAmount: 0.01 },
  { month: '2027-01', plannedAmount: 500, receivedAmount: 700 },
]
const ageing = [
  { bucket: 'notDue', dueAmount: 1000, projectCount: 2 },
  { bucket: 'daysOver180', dueAmount: 999999999.99, projectCount: 1 },
]

describe('the receivables charts', () => {
  it.each([
    ['2026-03', 0, '2026年3月'],
    ['2026-03', 4, '3月'],
    ['2027-01', 9, '2027年1月'],
    ['2026-12', 11, '12月'],
  ])('label month %s at %i as %s', (month, index, label) => {
    expect(monthLabel(month, index)).toBe(label)
  })

  it.each([
    [null, true],
    [{ months: [], ageing: [] }, true],
    [{ months: [{ month: '2026-01', plannedAmount: 0, receivedAmount: 0 }], ageing: [{ bucket: 'notDue', dueAmount: 0, projectCount: 0 }] }, true],
    [{ months: [{ month: '2026-01', plannedAmount: 0, receivedAmount: 5 }], ageing: [] }, false],
    [{ months: [], ageing: [{ bucket: 'noPlan', dueAmount: 3, projectCount: 1 }] }, false],
  ])('tell an empty answer from one with money: %j', (charts, empty) => {
    expect(chartsAreEmpty(charts)).toBe(empty)
  })

  it.each([
    [0, '0'],
    [5000, '5,000'],
    [10000, '1万'],
    [15000, '1.5万'],
    [40000000, '4000万'],
    [100000000, '1亿'],
    [4000000000, '40亿'],
    [12345678901, '123.5亿'],
  ])('mark %d on an axis as %s', (value, text) => {
    expect(axisMoney(value)).toBe(text)
  })

  it('give exact amounts in the tooltips of the trend', () => {
    const option = trendOption(months)
    expect(option.xAxis.data).toEqual(['2026年1月', '2月', '2027年1月'])
    expect(option.series.map((s) => s.data)).toEqual([
      [0, 123456789.99, 500],
      [0, 0.01, 700],
    ])
    expect(option.tooltip.formatter([{ dataIndex: 1 }])).toBe('2026年2月<br/>计划回款 ¥123,456,789.99<br/>实际回款 ¥0.01')
  })

  it('draw every bucket in its order and colour, those without money at 0', () => {
    const option = ageingOption(ageing)
    expect(option.xAxis.data).toEqual(['未到期', '1–30天', '31–90天', '91–180天', '>180天', '无计划'])
    expect(option.series[0].data.map((d) => d.value)).toEqual([1000, 0, 0, 0, 999999999.99, 0])
    expect(new Set(option.series[0].data.map((d) => d.itemStyle.color)).size).toBe(AGEING_BUCKETS.length)
    expect(option.tooltip.formatter([{ dataIndex: 4 }])).toBe('180 天以上<br/>欠款 ¥999,999,999.99<br/>1 个项目')
    expect(bucketKeyAt(4)).toBe('daysOver180')
    expect(bucketKeyAt(6)).toBeUndefined()
  })

  it.each([
    ['days31To90', '31–90 天'],
    ['noPlan', '无回款计划'],
    ['nonsense', ''],
    [undefined, ''],
  ])('name the bucket %s for the project list as "%s"', (key, label) => {
    expect(ageingLabel(key)).toBe(label)
  })
})

// What the receivables charts show, built from a GetReceivableCharts answer: labels, colours and
// the chart options. Pure functions, so the pictures can be checked without drawing them.
import { yuan } from '@/utils/format.js'

/** The ageing buckets in their order, with the label and colour each is shown in. */
export const AGEING_BUCKETS = [
  { key: 'notDue', label: '未到期', short: '未到期', color: '#7b9ceb' },
  { key: 'days1To30', label: '1–30 天', short: '1–30天', color: '#f2b35c' },
  { key: 'days31To90', label: '31–90 天', short: '31–90天', color: '#d97706' },
  { key: 'days91To180', label: '91–180 天', short: '91–180天', color: '#ef6b5b' },
  { key: 'daysOver180', label: '180 天以上', short: '>180天', color: '#b91c1c' },
  { key: 'noPlan', label: '无回款计划', short: '无计划', color: '#94a3b8' },
]

const PLANNED_COLOR = '#a6bdf0'
const RECEIVED_COLOR = '#1d4ed8'

const bucketOf = (key) => AGEING_BUCKETS.find((bucket) => bucket.key === key)

/** "2026-03" → "3月", and January with its year ("2027-01" → "2027年1月") where the year turns. */
export function monthLabel(month, index) {
  const [year, number] = month.split('-')
  const m = Number(number)
  return index === 0 || m === 1 ? `${year}年${m}月` : `${m}月`
}

/** True when there is nothing to draw: no money planned or received in the year, and none owed. */
export function chartsAreEmpty(charts) {
  if (!charts) return true
  const anyMonth = (charts.months ?? []).some((m) => m.plannedAmount > 0 || m.receivedAmount > 0)
  const anyOwed = (charts.ageing ?? []).some((b) => b.projectCount > 0)
  return !anyMonth && !anyOwed
}

const trimmed = (n) => String(Number(n.toFixed(1)))

/** An axis mark: 0, 5,000, 1.5万, 40亿 (no sign; the tooltips give exact amounts). */
export function axisMoney(value) {
  const abs = Math.abs(value)
  if (abs >= 1e8) return `${trimmed(value / 1e8)}亿`
  if (abs >= 1e4) return `${trimmed(value / 1e4)}万`
  return new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 0 }).format(value)
}

const baseGrid = { left: 8, right: 12, top: 36, bottom: 4, containLabel: true }
const moneyAxis = {
  type: 'value',
  axisLabel: { formatter: axisMoney, color: '#64748b' },
  splitLine: { lineStyle: { color: '#e2e8f0' } },
}
const textStyle = { fontFamily: "'Noto Sans CJK SC', 'Microsoft YaHei', sans-serif" }

/** Planned against received money of each of the twelve months, as grouped bars. */
export function trendOption(months) {
  const labels = months.map((m, i) => monthLabel(m.month, i))
  return {
    textStyle,
    animation: false,
    grid: baseGrid,
    legend: { top: 0, right: 0, itemWidth: 12, itemHeight: 8, data: ['计划回款', '实际回款'] },
    tooltip: {
      trigger: 'axis',
      axisPointer: { type: 'shadow' },
      formatter: (items) => {
        const month = months[items[0].dataIndex]
        const [year, number] = month.month.split('-')
        return [
          `${year}年${Number(number)}月`,
          `计划回款 ${yuan(month.plannedAmount)}`,
          `实际回款 ${yuan(month.receivedAmount)}`,
        ].join('<br/>')
      },
    },
    xAxis: { type: 'category', data: labels, axisTick: { show: false }, axisLabel: { color: '#64748b' } },
    yAxis: moneyAxis,
    series: [
      { name: '计划回款', type: 'bar', data: months.map((m) => m.plannedAmount), itemStyle: { color: PLANNED_COLOR }, barMaxWidth: 14 },
      { name: '实际回款', type: 'bar', data: months.map((m) => m.receivedAmount), itemStyle: { color: RECEIVED_COLOR }, barMaxWidth: 14 },
    ],
  }
}

/** The money owed in each age, one bar per bucket in its colour. */
export function ageingOption(ageing) {
  const buckets = AGEING_BUCKETS.map((bucket) => ({
    ...bucket,
    ...(ageing.find((b) => b.bucket === bucket.key) ?? { dueAmount: 0, projectCount: 0 }),
  }))
  return {
    textStyle,
    animation: false,
    grid: { ...baseGrid, top: 12 },
    // The whole column of an age answers the pointer (see ReceivableCharts), so a small bar is as
    // easy to reach as a tall one.
    tooltip: {
      trigger: 'axis',
      axisPointer: { type: 'shadow' },
      formatter: (items) => {
        const bucket = buckets[items[0].dataIndex]
        return `${bucket.label}<br/>欠款 ${yuan(bucket.dueAmount)}<br/>${bucket.projectCount} 个项目`
      },
    },
    xAxis: {
      type: 'category',
      data: buckets.map((b) => b.short),
      axisTick: { show: false },
      axisLabel: { color: '#64748b', interval: 0, fontSize: 11 },
    },
    yAxis: moneyAxis,
    series: [
      {
        type: 'bar',
        barMaxWidth: 28,
        cursor: 'pointer',
        data: buckets.map((b) => ({ value: b.dueAmount, itemStyle: { color: b.color } })),
      },
    ],
  }
}

/** The key of the bucket drawn at a bar's index. */
export const bucketKeyAt = (index) => AGEING_BUCKETS[index]?.key

/** The label of a bucket key, for the project list's filter tag. */
export const ageingLabel = (key) => bucketOf(key)?.label ?? ''

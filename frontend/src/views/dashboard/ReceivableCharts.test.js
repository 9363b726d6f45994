import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'
import { useUserStore } from '@/stores/user.js'
import ReceivableCharts from './ReceivableCharts.vue'
import { createAppRouter } from '@/router/index.js'
import { installFakeService } from '../../../test/fakeService.js'

// The canvas library cannot draw in the test page: a stand-in records what it was given.
const drawnCharts = []
vi.mock('./echarts.js', () => ({
  init: (el) => {
    const chart = {
      el,
      options: [],
      handlers: {},
      setOption: (option) => chart.options.push(option),
      // The drawing surface: a click at x lands in column x (the stand-in's grid is 6 wide).
      getZr: () => ({
        on: (name, fn) => {
          chart.handlers[name] = fn
        },
        setCursorStyle: () => {},
      }),
      containPixel: (_, [x]) => x >= 0 && x < 6,
      convertFromPixel: (_, [x]) => [x],
      resize: () => {},
      dispose: vi.fn(),
    }
    drawnCharts.push(chart)
    return chart
  },
}))

const months = Array.from({ length: 12 }, (_, i) => ({
  month: `2026-${String(i + 1).padStart(2, '0')}`,
  plannedAmount: 10000 * i,
  receivedAmount: 8000 * i,
}))
const buckets = ['notDue', 'days1To30', 'days31To90', 'days91To180', 'daysOver180', 'noPlan']
const answer = {
  today: '2026-12-21',
  months,
  ageing: buckets.map((bucket, i) => ({ bucket, dueAmount: i * 1000, projectCount: i })),
  topCustomers: [
    { customerId: 150000, customerName: '温州宏图机械制造集团有限公司', dueAmount: 999999999.99, projectCount: 3 },
    { customerId: 7, customerName: '合肥宝丰', dueAmount: 12.5, projectCount: 1 },
  ],
}
const empty = {
  today: '2026-12-21',
  months: months.map((m) => ({ ...m, plannedAmount: 0, receivedAmount: 0 })),
  ageing: buckets.map((bucket) => ({ bucket, dueAmount: 0, projectCount: 0 })),
  topCustomers: [],
}

let wrapper
let router
async function open(props = {}) {
  router = createAppRouter(createMemoryHistory(), [
    { path: '/dashboard', component: ReceivableCharts, props },
    { path: '/customers/:id', component: { render: () => '客户详情' } },
    { path: '/projects', component: { render: () => '项目列表' } },
  ])
  await router.push('/dashboard')
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  await flushPromises()
}

beforeEach(() => {
  setActivePinia(createPinia())
  useUserStore().applyUser({ userId: 1, username: 'admin', role: 'admin', roleName: '管理员' })
})
afterEach(() => {
  wrapper?.unmount()
  drawnCharts.length = 0
})

describe('the receivables charts', () => {
  it('draw the trend and the ages and list the customers owing most', async () => {
    const service = installFakeService()
    service.answer('GetReceivableCharts', answer)
    await open()
    expect(service.calls).toEqual([['GetReceivableCharts', []]])
    expect(drawnCharts).toHaveLength(2)
    expect(drawnCharts[0].options[0].series.map((s) => s.name)).toEqual(['计划回款', '实际回款'])
    expect(drawnCharts[1].options[0].series[0].data.map((d) => d.value)).toEqual([0, 1000, 2000, 3000, 4000, 5000])
    const rows = wrapper.findAll('.top-customers .el-table__body tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
    expect(rows).toEqual([
      ['1', '温州宏图机械制造集团有限公司', '3 个', '¥999,999,999.99'],
      ['2', '合肥宝丰', '1 个', '¥12.5'],
    ])
  })

  it('draw from a request handed to them rather than asking again', async () => {
    const service = installFakeService()
    service.answer('GetReceivableCharts', empty)
    await open({ request: Promise.resolve(answer) })
    expect(service.calls).toEqual([])
    expect(drawnCharts).toHaveLength(2)
    expect(wrapper.findAll('.top-customers .el-table__body tbody tr')).toHaveLength(2)
  })

  it('open the project list of a clicked bucket and the detail of a clicked customer', async () => {
    installFakeService().answer('GetReceivableCharts', answer)
    await open()
    drawnCharts[1].handlers.click({ offsetX: 9, offsetY: 1 })
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/dashboard')
    drawnCharts[1].handlers.click({ offsetX: 2, offsetY: 1 })
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/projects?ageing=days31To90')
    await router.push('/dashboard')
    await flushPromises()
    await flushPromises()
    await wrapper.find('.top-customers .el-table__body tbody tr').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/customers/150000')
  })

  it('show a short empty state, not empty axes, on a ledger without money', async () => {
    installFakeService().answer('GetReceivableCharts', empty)
    await open()
    expect(drawnCharts).toHaveLength(0)
    expect(wrapper.find('.receivables-empty').text()).toContain('还没有回款计划')
    expect(wrapper.find('.top-customers').exists()).toBe(false)
  })

  it('say why when the answer fails, and let go of the charts when the screen goes', async () => {
    installFakeService().fail('GetReceivableCharts', new Error('统计欠款账龄失败: disk I/O error'))
    await open()
    expect(wrapper.find('.el-alert').text()).toContain('回款图表加载失败：统计欠款账龄失败: disk I/O error')
    wrapper.unmount()
    wrapper = undefined
    installFakeService().answer('GetReceivableCharts', answer)
    await open()
    const charts = [...drawnCharts]
    wrapper.unmount()
    wrapper = undefined
    expect(charts.every((chart) => chart.dispose.mock.calls.length === 1)).toBe(true)
  })
})

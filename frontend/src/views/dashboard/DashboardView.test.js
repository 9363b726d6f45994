import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElNotification } from 'element-plus'
import DashboardView from './DashboardView.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'

const stats = { visitPendingCount: 8, paymentOverdueCount: 2, customerTotal: 1375, totalDueAmount: 123456 }
const visit = (n) => ({
  followId: 900 + n,
  customerId: 100 + n,
  customerName: `杭州西溪数字科技有限公司${n}`,
  contactName: '陈晓',
  nextVisitTime: `2025-03-0${n}`,
  ownerName: n === 2 ? '' : 'staff01',
})
const payment = (n, overdue) => ({
  projectId: 200 + n,
  projectName: `智慧园区二期${n}`,
  customerName: `宁波港务${n}`,
  planDate: overdue ? '2025-02-28' : '2025-03-09',
  planAmount: 25000.5,
  dueAmount: 80000,
  overdue,
})
const dueData = {
  stats,
  visits: Array.from({ length: 8 }, (_, i) => visit(i + 1)),
  payments: [payment(1, true), payment(2, false), payment(3, true)],
}

const screen = (text) => ({ render: () => text })
// How long a dialog fetched on first use may take to appear: generous, as the wait ends once it does.
const FIRST_USE = { timeout: 15_000 }
let wrapper
let router
async function openDashboard() {
  router = createAppRouter(createMemoryHistory(), [
    { path: '/dashboard', name: 'Dashboard', component: DashboardView },
    { path: '/customers/:id', name: 'CustomerDetail', component: screen('客户详情') },
  ])
  await router.push('/dashboard')
  wrapper = mount({ template: '<router-view />' }, {
    // The kit reports a closed dialog only when its closing transition ends: keep the real one.
    global: { plugins: [router], stubs: { transition: false } },
    attachTo: document.body,
  })
  await flushPromises()
}

const numbers = () => wrapper.findAll('.stat-card').map((card) => [card.find('.num').classes(), card.find('.num').text(), card.find('.lbl').text()])
const cardOf = (title) => wrapper.findAll('.zvr-card').find((card) => card.find('.zvr-card-title').text().startsWith(title))
const rowsOf = (title) => cardOf(title).findAll('.el-table__body tbody tr').map((row) => row.findAll('td').map((td) => td.text()))
const dialog = () => [...document.querySelectorAll('.el-dialog')].find((d) => d.textContent.includes('业务提醒'))
const dialogShown = () => {
  const d = dialog()
  return Boolean(d) && d.closest('.el-overlay').style.display !== 'none'
}
const dialogLines = () =>
  [...dialog().querySelectorAll('.reminder-line')].map((line) => [
    [...line.querySelector('.el-tag').classList].find((c) => /^el-tag--(warning|danger|primary)$/.test(c)),
    line.querySelector('.el-tag').textContent.trim(),
    line.querySelector('.reminder-text').textContent,
  ])
const notifications = () =>
  [...document.querySelectorAll('.el-notification')].map((n) => [
    n.classList.contains('el-notification') && n.querySelector('.el-notification__icon')?.classList.contains('el-notification--error'),
    n.querySelector('.el-notification__title').textContent,
    n.querySelector('.el-notification__content').textContent,
  ])

beforeEach(() => {
  setActivePinia(createPinia())
  useUserStore().applyUser({ userId: 1, username: 'admin', role: 'admin', roleName: '管理员' })
})
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElNotification.closeAll()
  document.body.innerHTML = ''
})

describe('dashboard', () => {
  it('shows the four counters, the total due in the compact form', async () => {
    installFakeService().answer('GetDashboard', dueData)
    await openDashboard()
    expect(numbers()).toEqual([
      [['num', 'money'], '8', '待回访客户'],
      [['num', 'money', 'warn'], '2', '回款逾期项目'],
      [['num', 'money'], '1,375', '客户总数'],
      [['num', 'money', 'danger'], '¥12.3万', '未回款总欠款'],
    ])
  })

  it.each([
    [9999.5, '¥9,999.5'],
    [10000, '¥1.0万'],
    [0, '¥0'],
    [99999999.99, '¥1.0亿'],
    [18792479000, '¥187.9亿'],
  ])('shows a total due of %d as %s', async (totalDueAmount, shown) => {
    installFakeService().answer('GetDashboard', { stats: { ...stats, totalDueAmount }, visits: [], payments: [] })
    await openDashboard()
    expect(wrapper.find('.stat-card .num.danger').text()).toBe(shown)
  })

  it('lists every due visit and payment with count tags; the dialog sums up the first ones', async () => {
    const service = installFakeService()
    service.answer('GetDashboard', dueData)
    await openDashboard()
    expect(service.calls).toEqual([['GetDashboard', []]])

    expect(cardOf('待回访提醒').find('.zvr-card-title .el-tag').text()).toBe('8 条')
    const visitRows = rowsOf('待回访提醒')
    expect(visitRows).toHaveLength(8)
    expect(visitRows[0]).toEqual(['杭州西溪数字科技有限公司1', '陈晓', '2025-03-01', 'staff01', '查看已回访改期'])
    expect(visitRows[1][3]).toBe('')

    expect(cardOf('回款到期提醒').find('.zvr-card-title .el-tag').text()).toBe('3 条')
    expect(rowsOf('回款到期提醒')).toEqual([
      ['智慧园区二期1', '宁波港务1', '2025-02-28', '¥25,000.5', '逾期'],
      ['智慧园区二期2', '宁波港务2', '2025-03-09', '¥25,000.5', '待回款'],
      ['智慧园区二期3', '宁波港务3', '2025-02-28', '¥25,000.5', '逾期'],
    ])
    const stateTags = cardOf('回款到期提醒').findAll('tbody .el-tag').map((tag) => tag.classes())
    expect(stateTags[0]).toContain('el-tag--danger')
    expect(stateTags[1]).toContain('el-tag--primary')

    expect(dialogShown()).toBe(true)
    const lines = dialogLines()
    expect(lines).toHaveLength(8)
    expect(lines.slice(0, 5).map(([kind, tag]) => [kind, tag])).toEqual(Array(5).fill(['el-tag--warning', '回访']))
    expect(lines[1][2]).toBe('客户「杭州西溪数字科技有限公司2」应于 2025-03-02 回访，负责人：—')
    expect(lines.slice(5)).toEqual([
      ['el-tag--danger', '逾期', '项目「智慧园区二期1」（宁波港务1）计划回款日期 2025-02-28，金额 ¥25,000.5'],
      ['el-tag--primary', '待回款', '项目「智慧园区二期2」（宁波港务2）计划回款日期 2025-03-09，金额 ¥25,000.5'],
      ['el-tag--danger', '逾期', '项目「智慧园区二期3」（宁波港务3）计划回款日期 2025-02-28，金额 ¥25,000.5'],
    ])
  })

  it('with nothing due shows the empty texts, no count tags and no dialog', async () => {
    installFakeService().answer('GetDashboard', { stats: { ...stats, visitPendingCount: 0 }, visits: [], payments: [] })
    await openDashboard()
    expect(cardOf('待回访提醒').text()).toContain('暂无待回访客户')
    expect(cardOf('回款到期提醒').text()).toContain('暂无回款到期提醒')
    expect(wrapper.findAll('.zvr-card-title .el-tag')).toHaveLength(0)
    expect(dialogShown()).toBe(false)
  })

  it('takes missing lists for empty ones', async () => {
    installFakeService().answer('GetDashboard', { stats })
    await openDashboard()
    expect(rowsOf('待回访提醒')).toEqual([])
    expect(dialogShown()).toBe(false)
  })

  it('a failed load shows the "加载失败" notification, zeros, empty tables and no dialog', async () => {
    installFakeService().fail('GetDashboard', '统计客户总数失败: disk I/O error')
    await openDashboard()
    await vi.waitFor(() => expect(notifications()).toEqual([[true, '加载失败', '统计客户总数失败: disk I/O error']]))
    expect(document.querySelector('.el-message')).toBeNull()
    expect(numbers().map(([, num]) => num)).toEqual(['0', '0', '0', '¥0'])
    expect(cardOf('待回访提醒').text()).toContain('暂无待回访客户')
    expect(cardOf('回款到期提醒').text()).toContain('暂无回款到期提醒')
    expect(dialogShown()).toBe(false)
  })

  it('"知道了" closes the dialog; every opening loads afresh and shows it again', async () => {
    const service = installFakeService()
    service.answer('GetDashboard', dueData)
    await openDashboard()
    dialog().querySelector('.el-dialog__footer button').click()
    await flushPromises()
    await vi.waitFor(() => expect(dialogShown()).toBe(false))

    await router.push('/customers/1')
    await flushPromises()
    await router.push('/dashboard')
    await flushPromises()
    expect(service.callsOf('GetDashboard')).toHaveLength(2)
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
  })

  it('a click outside the dialog leaves it open', async () => {
    installFakeService().answer('GetDashboard', dueData)
    await openDashboard()
    const overlay = dialog().closest('.el-overlay-dialog')
    overlay.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    overlay.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
    overlay.click()
    // Long enough for the kit's closing transition, had the click started one.
    await new Promise((resolve) => setTimeout(resolve, 400))
    await flushPromises()
    expect(dialogShown()).toBe(true)
  })

  it('"查看" in a visit row opens that customer', async () => {
    installFakeService().answer('GetDashboard', dueData)
    await openDashboard()
    await cardOf('待回访提醒').findAll('tbody tr')[2].find('button').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/customers/103')
  })

  it('an answer that comes after the screen was left shows nothing', async () => {
    const service = installFakeService()
    const pending = service.hold('GetDashboard')
    await openDashboard()
    await router.push('/customers/1')
    await flushPromises()
    pending[0].reject('尚未登录')
    await flushPromises()
    expect(document.querySelector('.el-notification')).toBeNull()
  })

  const visitButton = (row, text) =>
    cardOf('待回访提醒').findAll('tbody tr')[row].findAll('button').find((b) => b.text() === text)
  const dismissGreeting = async () => {
    dialog().querySelector('.el-dialog__footer button').click()
    await flushPromises()
    await vi.waitFor(() => expect(dialogShown()).toBe(false))
  }
  const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)

  it('"已回访" clears that follow-up\'s date and reads the dashboard again without greeting again', async () => {
    const service = installFakeService()
    service.answer('GetDashboard', dueData)
    service.answer('MarkFollowVisited', undefined)
    await openDashboard()
    await dismissGreeting()
    service.answer('GetDashboard', { ...dueData, visits: dueData.visits.filter((v) => v.followId !== 902) })
    await visitButton(1, '已回访').trigger('click')
    await flushPromises()
    expect(service.callsOf('MarkFollowVisited')).toEqual([[902]])
    expect(service.callsOf('GetDashboard')).toHaveLength(2)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['已标记为已回访']))
    expect(rowsOf('待回访提醒').map((row) => row[0])).not.toContain('杭州西溪数字科技有限公司2')
    expect(cardOf('待回访提醒').find('.zvr-card-title .el-tag').text()).toBe('7 条')
    expect(dialogShown()).toBe(false)
  })

  it('a refused "已回访" shows the service\'s text and reads nothing again', async () => {
    const service = installFakeService()
    service.answer('GetDashboard', dueData)
    service.fail('MarkFollowVisited', new Error('没有操作权限'))
    await openDashboard()
    await dismissGreeting()
    await visitButton(0, '已回访').trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(service.callsOf('GetDashboard')).toHaveLength(1)
    expect(rowsOf('待回访提醒')).toHaveLength(8)
  })

  it('"改期" opens the dialog on the row\'s date, asks for a date, sends the new one and reads again', async () => {
    const service = installFakeService()
    service.answer('GetDashboard', dueData)
    service.answer('RescheduleFollowVisit', undefined)
    await openDashboard()
    await dismissGreeting()
    await visitButton(2, '改期').trigger('click')
    const reschedule = () => wrapper.findComponent({ name: 'VisitRescheduleDialog' })
    // Its code is fetched on this first press, which takes a while on a busy machine.
    await vi.waitFor(() => expect(reschedule().exists()).toBe(true), FIRST_USE)
    await flushPromises()
    const box = () => [...document.querySelectorAll('.visit-reschedule-dialog')].at(-1)
    await vi.waitFor(() => expect(box()?.textContent).toContain('杭州西溪数字科技有限公司3'), FIRST_USE)
    const picker = reschedule().findComponent({ name: 'ElDatePicker' })
    expect(picker.props('modelValue')).toBe('2025-03-03')
    const saveButton = () => [...box().querySelectorAll('.el-dialog__footer button')].find((b) => b.textContent.trim() === '保存')

    // A cleared date is asked for, and nothing is sent.
    picker.vm.$emit('update:modelValue', null)
    await flushPromises()
    saveButton().click()
    await flushPromises()
    await vi.waitFor(() => expect(box().querySelector('.el-form-item__error')?.textContent.trim()).toBe('请选择下次回访日期'))
    expect(service.callsOf('RescheduleFollowVisit')).toEqual([])

    picker.vm.$emit('update:modelValue', '2025-04-10')
    await flushPromises()
    saveButton().click()
    await flushPromises()
    expect(service.callsOf('RescheduleFollowVisit')).toEqual([[903, '2025-04-10']])
    expect(service.callsOf('GetDashboard')).toHaveLength(2)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['回访日期已改期']))
    expect(dialogShown()).toBe(false)
  })

  describe('many reminders', () => {
    const visits = Array.from({ length: 23 }, (_, i) => ({ ...visit(1), followId: 1000 + i, customerId: 500 + i, customerName: `温州宏图第${i + 1}号机械制造有限公司` }))
    const payments = Array.from({ length: 12 }, (_, i) => ({ ...payment(1, i % 2 === 0), projectName: `瓯江大道第${i + 1}标段` }))
    const pagerOf = (title) => cardOf(title).find('.detail-pager')
    const goToPage = async (title, label) => {
      await pagerOf(title).findAll('.el-pager li').find((li) => li.text() === label).trigger('click')
      await flushPromises()
    }

    it('are shown ten a page; paging through shows every one in the service\'s order', async () => {
      installFakeService().answer('GetDashboard', { stats, visits, payments })
      await openDashboard()
      // The count tags and the dialog still speak of the whole lists.
      expect(cardOf('待回访提醒').find('.zvr-card-title .el-tag').text()).toBe('23 条')
      expect(cardOf('回款到期提醒').find('.zvr-card-title .el-tag').text()).toBe('12 条')
      expect(dialogLines()).toHaveLength(10)

      const seen = { 待回访提醒: [], 回款到期提醒: [] }
      const pages = { 待回访提醒: ['1', '2', '3'], 回款到期提醒: ['1', '2'] }
      for (const [title, labels] of Object.entries(pages)) {
        expect(pagerOf(title).find('.el-pagination__total').text()).toMatch(title === '待回访提醒' ? /\b23\b/ : /\b12\b/)
        for (const label of labels) {
          await goToPage(title, label)
          const rows = rowsOf(title)
          expect(rows.length).toBeLessThanOrEqual(10)
          seen[title].push(...rows.map((row) => row[0]))
        }
      }
      expect(seen.待回访提醒).toEqual(visits.map((v) => v.customerName))
      expect(seen.回款到期提醒).toEqual(payments.map((p) => p.projectName))
      // The rows of a later page carry their own actions and tags.
      expect(rowsOf('回款到期提醒').map((row) => row[4])).toEqual(['逾期', '待回款'])
      await goToPage('待回访提醒', '2')
      await cardOf('待回访提醒').findAll('tbody tr')[4].find('button').trigger('click')
      await flushPromises()
      expect(router.currentRoute.value.fullPath).toBe('/customers/514')
    })

    it('"已回访" on a later page reads again and stays on that page; one that empties it shows the one before', async () => {
      const service = installFakeService()
      service.answer('GetDashboard', { stats, visits, payments })
      service.answer('MarkFollowVisited', undefined)
      await openDashboard()
      await dismissGreeting()
      await goToPage('待回访提醒', '2')
      service.answer('GetDashboard', { stats, visits: visits.filter((v) => v.followId !== 1012), payments })
      await visitButton(2, '已回访').trigger('click')
      await flushPromises()
      expect(service.callsOf('MarkFollowVisited')).toEqual([[1012]])
      expect(rowsOf('待回访提醒').map((row) => row[0])).toEqual(
        visits.filter((v) => v.followId !== 1012).slice(10, 20).map((v) => v.customerName),
      )

      await goToPage('待回访提醒', '3')
      expect(rowsOf('待回访提醒').map((row) => row[0])).toEqual(visits.slice(21).map((v) => v.customerName))
      service.answer('GetDashboard', { stats, visits: visits.slice(0, 20), payments })
      await visitButton(0, '已回访').trigger('click')
      await flushPromises()
      expect(rowsOf('待回访提醒').map((row) => row[0])).toEqual(visits.slice(10, 20).map((v) => v.customerName))
    })

    it('ten or fewer need no pager', async () => {
      installFakeService().answer('GetDashboard', { stats, visits: visits.slice(0, 10), payments: payments.slice(0, 1) })
      await openDashboard()
      expect(rowsOf('待回访提醒')).toHaveLength(10)
      expect(pagerOf('待回访提醒').exists()).toBe(false)
      expect(pagerOf('回款到期提醒').exists()).toBe(false)
    })
  })

  it('the reschedule dialog is not drawn until "改期" is first pressed', async () => {
    installFakeService().answer('GetDashboard', dueData)
    await openDashboard()
    await dismissGreeting()
    expect(wrapper.findComponent({ name: 'VisitRescheduleDialog' }).exists()).toBe(false)
    expect(document.querySelector('.visit-reschedule-dialog')).toBeNull()
    await visitButton(0, '改期').trigger('click')
    await vi.waitFor(() => expect(document.querySelector('.visit-reschedule-dialog')?.textContent).toContain('杭州西溪数字科技有限公司1'), FIRST_USE)
  })

  describe('the receivables charts', () => {
    const noMoney = {
      today: '2025-03-09',
      months: Array.from({ length: 12 }, (_, i) => ({ month: `2025-${String(i + 1).padStart(2, '0')}`, plannedAmount: 0, receivedAmount: 0 })),
      ageing: [],
      topCustomers: [],
    }

    it('are asked for once the counters have answered, not beside them, and drawn from that one answer', async () => {
      const service = installFakeService()
      const pending = service.hold('GetDashboard')
      service.answer('GetReceivableCharts', noMoney)
      await openDashboard()
      // While the counters' call is out, the charts' waits: both read the one database in turn.
      expect(service.calls.map(([name]) => name)).toEqual(['GetDashboard'])
      pending[0].resolve(dueData)
      await flushPromises()
      expect(service.calls.map(([name]) => name)).toEqual(['GetDashboard', 'GetReceivableCharts'])
      await vi.waitFor(() => expect(wrapper.find('.receivables-empty').exists()).toBe(true))
      expect(service.callsOf('GetReceivableCharts')).toHaveLength(1)

      // Reading the counters again after "已回访" leaves the charts as they are.
      service.answer('GetDashboard', dueData)
      service.answer('MarkFollowVisited', undefined)
      await dismissGreeting()
      await visitButton(0, '已回访').trigger('click')
      await flushPromises()
      expect(service.callsOf('GetDashboard')).toHaveLength(2)
      expect(service.callsOf('GetReceivableCharts')).toHaveLength(1)
    })

    it('a failure of the charts\' call is shown by the charts; the counters stand', async () => {
      const service = installFakeService()
      service.answer('GetDashboard', dueData)
      service.fail('GetReceivableCharts', new Error('统计欠款账龄失败: disk I/O error'))
      await openDashboard()
      await vi.waitFor(() => expect(wrapper.find('.receivables .el-alert').exists()).toBe(true))
      expect(wrapper.find('.receivables .el-alert').text()).toContain('回款图表加载失败：统计欠款账龄失败: disk I/O error')
      expect(numbers()[2][1]).toBe('1,375')
      expect(notifications()).toEqual([])
    })

    it('after a failed counters\' call the charts ask on their own', async () => {
      const service = installFakeService()
      service.fail('GetDashboard', '统计客户总数失败: disk I/O error')
      service.answer('GetReceivableCharts', noMoney)
      await openDashboard()
      await vi.waitFor(() => expect(wrapper.find('.receivables-empty').exists()).toBe(true))
      expect(service.calls.map(([name]) => name)).toEqual(['GetDashboard', 'GetReceivableCharts'])
    })
  })

  it('a payment of a project paid in full is tagged "已结清" in grey, in the table and in the dialog', async () => {
    installFakeService().answer('GetDashboard', {
      stats,
      visits: [],
      payments: [{ ...payment(1, true), dueAmount: 0 }, { ...payment(2, true), dueAmount: 0.01 }],
    })
    await openDashboard()
    expect(rowsOf('回款到期提醒').map((row) => row[4])).toEqual(['已结清', '逾期'])
    const tags = cardOf('回款到期提醒').findAll('tbody .el-tag').map((tag) => tag.classes())
    expect(tags[0]).toContain('el-tag--info')
    expect(tags[1]).toContain('el-tag--danger')
    expect(dialogLines().map(([, tag]) => tag)).toEqual(['已结清', '逾期'])
  })
})

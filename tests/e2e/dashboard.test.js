// The home screen and the top bar's search box against the real browser host, on a ledger filled
// through the bridge with dates counted from the machine's local today.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { startHost } from './support/host.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { addCustomer, addProject, fillDueLedger, fillNothingDueLedger, localDate } from './support/dueLedger.js'
import { signInAsAdmin, toast, typeAddress, waitForRoute } from './support/screens.js'

const session = hostAndBrowser()

const dashboard = {
  counters: (page) =>
    page.locator('.stats-grid .stat-card').evaluateAll((cards) =>
      cards.map((card) => [card.querySelector('.num').textContent.trim(), card.querySelector('.lbl').textContent.trim()]),
    ),
  card: (page, title) => page.locator('.main-area .zvr-card', { has: page.locator('.zvr-card-title', { hasText: title }) }),
  rows: (page, title) =>
    dashboard
      .card(page, title)
      .locator('.el-table__body-wrapper tbody tr')
      .evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll('td')].map((td) => td.textContent.trim()))),
  reminder: (page) => page.locator('.el-dialog:visible', { hasText: '业务提醒' }),
  reminderLines: (page) =>
    dashboard
      .reminder(page)
      .locator('.reminder-line')
      .evaluateAll((lines) =>
        lines.map((line) => {
          const tag = line.querySelector('.el-tag')
          const kind = ['warning', 'danger', 'primary', 'info'].find((k) => tag.classList.contains(`el-tag--${k}`))
          return [kind, tag.textContent.trim(), line.querySelector('.reminder-text').textContent]
        }),
      ),
}

const searchBox = (page) => page.locator('.app-top .global-search input')
const results = (page) => page.locator('.el-dialog:visible', { hasText: '全局搜索结果' })
const resultRows = (page) =>
  results(page)
    .locator('.el-tab-pane:visible .el-table__body-wrapper tbody tr')
    .evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll('td')].map((td) => td.textContent.trim())))

async function search(page, text) {
  await searchBox(page).fill(text)
  await searchBox(page).press('Enter')
}

/** Waits until the greeting after sign-in has gone, so a picture shows the screen alone. */
const greetingGone = (page) => page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)

/** A picture once every dialog and toast has finished fading in. */
async function picture(page, name) {
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'))
  await saveScreenshot(page, name)
}

// Filled once, by the first test that needs it (the session's host starts in its own hook).
let ledger
let filling
async function openSignedIn() {
  filling ??= fillDueLedger(session.host)
  ledger = await filling
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAsAdmin(opened.page)
  return opened
}

describe('dashboard with visits and instalments due', () => {
  test('after sign-in shows the counters, both tables and the reminder dialog', async () => {
    const { page, context, bridgeCalls, problems } = await openSignedIn()
    await dashboard.reminder(page).waitFor()
    assert.deepEqual(await dashboard.counters(page), [
      [ledger.counters[0], '待回访客户'],
      [ledger.counters[1], '回款逾期项目'],
      [ledger.counters[2], '客户总数'],
      [ledger.counters[3], '未回款总欠款'],
    ])
    assert.equal(bridgeCalls.filter((name) => name === 'GetDashboard').length, 1)

    // Five visit lines (earliest first), then every due instalment.
    assert.deepEqual(await dashboard.reminderLines(page), [
      ['warning', '回访', `客户「宁波港务物流集团有限公司」应于 ${localDate(-30)} 回访，负责人：admin`],
      ['warning', '回访', `客户「上海浦江精密机械制造有限公司」应于 ${localDate(-12)} 回访，负责人：admin`],
      ['warning', '回访', `客户「广州天河国际贸易有限公司」应于 ${localDate(-7)} 回访，负责人：admin`],
      ['warning', '回访', `客户「深圳南山智能装备股份有限公司」应于 ${localDate(-2)} 回访，负责人：admin`],
      ['warning', '回访', `客户「杭州西溪数字科技有限公司」应于 ${localDate(-1)} 回访，负责人：admin`],
      ['info', '已结清', `项目「恒远大厦幕墙改造」（苏州工业园区恒远建设有限公司）计划回款日期 ${localDate(-35)}，金额 ¥450,000`],
      ['danger', '逾期', `项目「浦江厂区二期自动化产线改造」（上海浦江精密机械制造有限公司）计划回款日期 ${localDate(-20)}，金额 ¥320,000`],
      ['primary', '待回款', `项目「西溪园区智慧楼宇弱电工程」（杭州西溪数字科技有限公司）计划回款日期 ${localDate(0)}，金额 ¥86,500.5`],
    ])
    await greetingGone(page)
    await picture(page, 'dashboard-reminder.png')

    // A click beside the dialog leaves it; "知道了" closes it.
    await page.mouse.click(20, 780)
    await page.waitForTimeout(400)
    assert.equal(await dashboard.reminder(page).count(), 1)
    await dashboard.reminder(page).getByRole('button', { name: '知道了' }).click()
    await dashboard.reminder(page).waitFor({ state: 'detached' })

    assert.equal((await dashboard.card(page, '待回访提醒').locator('.zvr-card-title .el-tag').textContent()).trim(), '6 条')
    assert.deepEqual(await dashboard.rows(page, '待回访提醒'), [
      ['宁波港务物流集团有限公司', '陈静', localDate(-30), 'admin', '查看已回访改期'],
      ['上海浦江精密机械制造有限公司', '张伟', localDate(-12), 'admin', '查看已回访改期'],
      ['广州天河国际贸易有限公司', '赵敏', localDate(-7), 'admin', '查看已回访改期'],
      ['深圳南山智能装备股份有限公司', '欧阳晓峰', localDate(-2), 'admin', '查看已回访改期'],
      ['杭州西溪数字科技有限公司', '李娜', localDate(-1), 'admin', '查看已回访改期'],
      ['苏州工业园区恒远建设有限公司', '王强', localDate(0), 'admin', '查看已回访改期'],
    ])
    assert.equal((await dashboard.card(page, '回款到期提醒').locator('.zvr-card-title .el-tag').textContent()).trim(), '3 条')
    assert.deepEqual(await dashboard.rows(page, '回款到期提醒'), [
      ['恒远大厦幕墙改造', '苏州工业园区恒远建设有限公司', localDate(-35), '¥450,000', '已结清'],
      ['浦江厂区二期自动化产线改造', '上海浦江精密机械制造有限公司', localDate(-20), '¥320,000', '逾期'],
      ['西溪园区智慧楼宇弱电工程', '杭州西溪数字科技有限公司', localDate(0), '¥86,500.5', '待回款'],
    ])
    const stateTags = await dashboard
      .card(page, '回款到期提醒')
      .locator('tbody .el-tag')
      .evaluateAll((tags) => tags.map((tag) => ['danger', 'primary', 'info'].find((k) => tag.classList.contains(`el-tag--${k}`))))
    // The same colour per state as in the reminder dialog above; a project paid in full is grey.
    assert.deepEqual(stateTags, ['info', 'danger', 'primary'])
    await picture(page, 'dashboard.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('"查看" in a visit row opens that customer', async () => {
    const { page, context } = await openSignedIn()
    await dashboard.reminder(page).getByRole('button', { name: '知道了' }).click()
    await dashboard.reminder(page).waitFor({ state: 'detached' })
    const row = dashboard.card(page, '待回访提醒').locator('.el-table__body-wrapper tbody tr', { hasText: '杭州西溪数字科技有限公司' })
    await row.getByRole('button', { name: '查看' }).click()
    await waitForRoute(page, `/customers/${ledger.customers.xixi}`)
    await page.locator('.sidebar .side-item.active', { hasText: '客户档案' }).waitFor()
    await context.close()
  })

  test('every opening of the screen loads afresh and shows the dialog again', async () => {
    const { page, context, bridgeCalls } = await openSignedIn()
    await dashboard.reminder(page).getByRole('button', { name: '知道了' }).click()
    await dashboard.reminder(page).waitFor({ state: 'detached' })
    await page.locator('.sidebar .side-item', { hasText: '关于' }).click()
    await waitForRoute(page, '/about')
    await page.locator('.sidebar .side-item', { hasText: '首页仪表盘' }).click()
    await waitForRoute(page, '/dashboard')
    await dashboard.reminder(page).waitFor()
    assert.equal(bridgeCalls.filter((name) => name === 'GetDashboard').length, 2)
    await context.close()
  })

  test('a failed load shows the "加载失败" notification and no dialog', async () => {
    const { page, context } = await openSignedIn()
    await dashboard.reminder(page).getByRole('button', { name: '知道了' }).click()
    await typeAddress(page, '/about')
    await waitForRoute(page, '/about')
    // The service forgets the user behind the page's back, as after a restore.
    await page.evaluate(() => window.go.service.Service.Logout())
    await typeAddress(page, '/dashboard')
    const notification = page.locator('.el-notification', { hasText: '加载失败' })
    await notification.waitFor()
    assert.equal((await notification.locator('.el-notification__content').textContent()).trim(), '尚未登录')
    assert.equal(await notification.locator('.el-notification--error').count(), 1)
    assert.deepEqual((await dashboard.counters(page)).map(([num]) => num), ['0', '0', '0', '¥0'])
    assert.match(await dashboard.card(page, '待回访提醒').textContent(), /暂无待回访客户/)
    assert.match(await dashboard.card(page, '回款到期提醒').textContent(), /暂无回款到期提醒/)
    await page.waitForTimeout(400)
    assert.equal(await dashboard.reminder(page).count(), 0)
    await greetingGone(page)
    await picture(page, 'dashboard-load-failed.png')
    await context.close()
  })
})

describe('global search box', () => {
  async function openDismissed() {
    const opened = await openSignedIn()
    await dashboard.reminder(opened.page).getByRole('button', { name: '知道了' }).click()
    await dashboard.reminder(opened.page).waitFor({ state: 'detached' })
    return opened
  }

  test('finds a customer and leads to it', async () => {
    const { page, context, problems } = await openDismissed()
    assert.equal(await searchBox(page).getAttribute('placeholder'), '搜索客户 / 项目 / 合同号')
    await search(page, ' 恒远 ')
    await results(page).waitFor()
    const tabs = await results(page).locator('.el-tabs__item').allTextContents()
    assert.deepEqual(tabs.map((t) => t.trim()), ['客户 (1)', '项目 (1)'])
    assert.equal((await results(page).locator('.el-tabs__item.is-active').textContent()).trim(), '客户 (1)')
    assert.deepEqual(await resultRows(page), [['苏州工业园区恒远建设有限公司', '工程客户', '王强', '13706665432', 'admin', '查看']])
    await results(page).locator('.el-tab-pane:visible').getByRole('button', { name: '查看' }).first().click()
    await waitForRoute(page, `/customers/${ledger.customers.hengyuan}`)
    await results(page).waitFor({ state: 'detached' })
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('finds projects by contract number and leads to one', async () => {
    const { page, context } = await openDismissed()
    await search(page, 'HT-2025')
    await results(page).waitFor()
    // Nothing but projects: the dialog still opens on the customer tab.
    assert.equal((await results(page).locator('.el-tabs__item.is-active').textContent()).trim(), '客户 (0)')
    await results(page).getByText('未找到匹配的客户').waitFor()
    await results(page).locator('.el-tabs__item', { hasText: '项目 (6)' }).click()
    const rows = await resultRows(page)
    assert.deepEqual(rows[0], ['天河外贸单证管理系统', '广州天河国际贸易有限公司', 'HT-2025-006', '¥30,000', '查看'])
    assert.deepEqual(rows.at(-1), ['浦江厂区二期自动化产线改造', '上海浦江精密机械制造有限公司', 'HT-2025-001', '¥1,280,000', '查看'])
    await greetingGone(page)
    await picture(page, 'global-search-projects.png')
    const row = results(page).locator('.el-tab-pane:visible .el-table__body-wrapper tbody tr', { hasText: 'HT-2025-003' })
    await row.getByRole('button', { name: '查看' }).click()
    await waitForRoute(page, `/projects/${ledger.projects.curtain}`)
    await results(page).waitFor({ state: 'detached' })
    await page.locator('.sidebar .side-item.active', { hasText: '项目台账' }).waitFor()
    await context.close()
  })

  test('many customers found: newest first, phones whole', async () => {
    const { page, context } = await openDismissed()
    await search(page, '有限公司')
    await results(page).waitFor()
    const rows = await resultRows(page)
    assert.equal(rows.length, 9)
    assert.deepEqual(rows[0], ['北京中关村云图信息技术有限公司', '潜在客户', '孙浩', '13300006666', 'admin', '查看'])
    assert.equal(rows.at(-1)[0], '上海浦江精密机械制造有限公司')
    await greetingGone(page)
    await picture(page, 'global-search-customers.png')
    await context.close()
  })

  test('nothing found, blanks, and an over-long keyword', async () => {
    const { page, context, bridgeCalls } = await openDismissed()
    await search(page, '不存在的客户名')
    await results(page).waitFor()
    await toast(page, '未找到匹配的数据').waitFor()
    const tabs = await results(page).locator('.el-tabs__item').allTextContents()
    assert.deepEqual(tabs.map((t) => t.trim()), ['客户 (0)', '项目 (0)'])
    await picture(page, 'global-search-nothing.png')
    await results(page).locator('.el-dialog__headerbtn').click()
    await results(page).waitFor({ state: 'detached' })

    const searches = () => bridgeCalls.filter((name) => name === 'GlobalSearch').length
    const before = searches()
    await search(page, '    ')
    await page.waitForTimeout(300)
    assert.equal(searches(), before)
    assert.equal(await results(page).count(), 0)

    await search(page, '长'.repeat(65))
    await toast(page, '搜索关键字过长').waitFor()
    assert.equal(searches(), before + 1)
    assert.equal(await results(page).count(), 0)
    await context.close()
  })
})

describe('dashboard with more reminders than a page holds', () => {
  const own = {}
  before(async () => {
    own.host = await startHost()
    await fillDueLedger(own.host)
    for (let i = 0; i < 12; i += 1) {
      const customerId = await addCustomer(own.host, {
        name: `华东区域第${i + 1}号机电设备安装工程有限公司`,
        contactName: '张工',
        phone: `1380000${String(i).padStart(4, '0')}`,
        visits: [localDate(-(i % 9))],
      })
      await addProject(own.host, {
        customerId, projectName: `第${i + 1}期厂房机电安装`, contractNo: `HT-B-${i + 1}`, contractAmount: 100000 + i * 1000,
        plans: [[localDate(-(i % 7)), 50000]],
      })
    }
    // What the service lists, in its order: the screen must show every one of them.
    own.expected = await own.host.call('GetDashboard')
  })
  after(() => own.host?.stop())

  /** The first column of every page of a card's table, paged through by its pager's numbers. */
  async function everyPage(page, title) {
    const numbers = dashboard.card(page, title).locator('.detail-pager .el-pager li')
    const count = await numbers.count()
    const seen = []
    for (let i = 0; i < count; i += 1) {
      await numbers.nth(i).click()
      await numbers.nth(i).and(page.locator('.is-active')).waitFor()
      const rows = await dashboard.rows(page, title)
      assert.ok(rows.length <= 10, `${title} page ${i + 1} has ${rows.length} rows`)
      seen.push(...rows.map((row) => row[0]))
    }
    return { pages: count, seen }
  }

  test('shows ten rows a page and, paged through, every due visit and instalment', async () => {
    const { page, context, problems } = await openPage(session.browser)
    await page.goto(own.host.url)
    await signInAsAdmin(page)
    await dashboard.reminder(page).getByRole('button', { name: '知道了' }).click()
    await dashboard.reminder(page).waitFor({ state: 'detached' })
    assert.equal(own.expected.visits.length, 18)
    assert.equal(own.expected.payments.length, 15)
    assert.equal((await dashboard.card(page, '待回访提醒').locator('.zvr-card-title .el-tag').textContent()).trim(), '18 条')
    assert.equal((await dashboard.rows(page, '待回访提醒')).length, 10)
    assert.equal((await dashboard.rows(page, '回款到期提醒')).length, 10)
    await greetingGone(page)
    await picture(page, 'dashboard-paged.png')

    const visits = await everyPage(page, '待回访提醒')
    assert.equal(visits.pages, 2)
    assert.deepEqual(visits.seen, own.expected.visits.map((v) => v.customerName))
    const payments = await everyPage(page, '回款到期提醒')
    assert.equal(payments.pages, 2)
    assert.deepEqual(payments.seen, own.expected.payments.map((p) => p.projectName))
    await picture(page, 'dashboard-paged-last-pages.png')

    // A row of a later page leads to its own customer.
    const last = own.expected.visits.at(-1)
    const row = dashboard.card(page, '待回访提醒').locator('.el-table__body-wrapper tbody tr', { hasText: last.customerName })
    await row.getByRole('button', { name: '查看' }).click()
    await waitForRoute(page, `/customers/${last.customerId}`)
    assert.deepEqual(problems, [])
    await context.close()
  })
})

describe('dashboard with nothing due', () => {
  const own = {}
  before(async () => {
    own.host = await startHost()
    own.counters = (await fillNothingDueLedger(own.host)).counters
  })
  after(() => own.host?.stop())

  test('shows the counters and empty tables, and no dialog', async () => {
    const { page, context, problems } = await openPage(session.browser)
    await page.goto(own.host.url)
    await signInAsAdmin(page)
    await dashboard.card(page, '待回访提醒').getByText('暂无待回访客户').waitFor()
    await page.waitForFunction(() => document.querySelector('.stats-grid .num.danger')?.textContent.trim() === '¥9,999.5')
    assert.deepEqual((await dashboard.counters(page)).map(([num]) => num), own.counters)
    assert.match(await dashboard.card(page, '回款到期提醒').textContent(), /暂无回款到期提醒/)
    assert.equal(await page.locator('.main-area .zvr-card-title .el-tag').count(), 0)
    await greetingGone(page)
    assert.equal(await dashboard.reminder(page).count(), 0)
    await picture(page, 'dashboard-nothing-due.png')
    assert.deepEqual(problems, [])
    await context.close()
  })
})

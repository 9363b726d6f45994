// Clearing reminders against the real browser host: "已回访" and "改期" on the dashboard's visit
// table and on a customer's follow-ups, and the neutral tag of an instalment whose project is paid
// in full. Each test has a ledger of its own, since the actions change what is due.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { startHost } from './support/host.js'
import { launchBrowser, openPage, saveScreenshot } from './support/browser.js'
import { fillDueLedger, localDate } from './support/dueLedger.js'
import { signInAsAdmin, toast, typeAddress, waitForRoute } from './support/screens.js'

const card = (page, title) => page.locator('.main-area .zvr-card', { has: page.locator('.zvr-card-title', { hasText: title }) })
const rows = (page, title) =>
  card(page, title)
    .locator('.el-table__body-wrapper tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())))
const counters = (page) => page.locator('.stats-grid .stat-card .num').allTextContents()
const visitRow = (page, name) => card(page, '待回访提醒').locator('.el-table__body-wrapper tbody tr', { hasText: name })
const rescheduleDialog = (page) => page.locator('.el-dialog:visible', { hasText: '回访改期' })

/** A fresh host and browser on the due ledger, signed in on the dashboard with its greeting closed. */
async function openDashboard() {
  const host = await startHost()
  const browser = await launchBrowser()
  const ledger = await fillDueLedger(host)
  const opened = await openPage(browser)
  await opened.page.goto(host.url)
  await signInAsAdmin(opened.page)
  const greeting = opened.page.locator('.el-dialog:visible', { hasText: '业务提醒' })
  await greeting.getByRole('button', { name: '知道了' }).click()
  await greeting.waitFor({ state: 'detached' })
  const close = async () => {
    await browser.close()
    await host.stop()
  }
  return { ...opened, host, ledger, close }
}

async function pickDate(dialog, date) {
  const input = dialog.locator('.el-date-editor input')
  await input.fill(date)
  await input.press('Enter')
}

/** Waits for the greeting toasts to leave, then every animation to end, and takes the picture. */
async function picture(page, name) {
  await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
  await saveScreenshot(page, name)
}

describe('reminders that can be cleared', () => {
  test('"已回访" on the dashboard takes the customer off the list and the counter, without greeting again', async () => {
    const { page, bridgeCalls, problems, close } = await openDashboard()
    try {
      assert.equal((await counters(page))[0], '6')
      await visitRow(page, '深圳南山智能装备股份有限公司').getByRole('button', { name: '已回访' }).click()
      await toast(page, '已标记为已回访').waitFor()
      await page.waitForFunction(() => document.querySelector('.stats-grid .stat-card .num')?.textContent.trim() === '5')
      const names = (await rows(page, '待回访提醒')).map((row) => row[0])
      assert.equal(names.includes('深圳南山智能装备股份有限公司'), false)
      assert.equal(names.length, 5)
      assert.equal(bridgeCalls.filter((name) => name === 'MarkFollowVisited').length, 1)
      assert.equal(bridgeCalls.filter((name) => name === 'GetDashboard').length, 2)
      await page.waitForTimeout(400)
      assert.equal(await page.locator('.el-dialog:visible', { hasText: '业务提醒' }).count(), 0)
      assert.deepEqual(problems, [])
    } finally {
      await close()
    }
  })

  test('"改期" on the dashboard asks for a date and moves the visit; a later date leaves the list', async () => {
    const { page, bridgeCalls, close } = await openDashboard()
    try {
      await visitRow(page, '广州天河国际贸易有限公司').getByRole('button', { name: '改期' }).click()
      const dialog = rescheduleDialog(page)
      await dialog.waitFor()
      assert.match(await dialog.textContent(), /广州天河国际贸易有限公司/)
      assert.equal(await dialog.locator('.el-date-editor input').inputValue(), localDate(-7))
      await picture(page, 'dashboard-visit-reschedule.png')

      // To an earlier past day: still due, with the new date.
      await pickDate(dialog, localDate(-3))
      await dialog.getByRole('button', { name: '保存' }).click()
      await toast(page, '回访日期已改期').waitFor()
      await dialog.waitFor({ state: 'hidden' })
      await page.waitForFunction(
        (date) => [...document.querySelectorAll('.visit-reminders tbody tr')].some((tr) => tr.textContent.includes('广州天河') && tr.textContent.includes(date)),
        localDate(-3),
      )

      // To next week: no longer due.
      await visitRow(page, '广州天河国际贸易有限公司').getByRole('button', { name: '改期' }).click()
      await dialog.waitFor()
      await pickDate(dialog, localDate(7))
      await dialog.getByRole('button', { name: '保存' }).click()
      await dialog.waitFor({ state: 'hidden' })
      await page.waitForFunction(() => document.querySelector('.stats-grid .stat-card .num')?.textContent.trim() === '5')
      const names = (await rows(page, '待回访提醒')).map((row) => row[0])
      assert.equal(names.includes('广州天河国际贸易有限公司'), false)
      assert.equal(bridgeCalls.filter((name) => name === 'RescheduleFollowVisit').length, 2)
    } finally {
      await close()
    }
  })

  test('on the customer detail "已回访" clears a follow-up\'s date and "改期" sets one', async () => {
    const { page, ledger, close } = await openDashboard()
    try {
      await typeAddress(page, `/customers/${ledger.customers.xixi}`)
      await waitForRoute(page, `/customers/${ledger.customers.xixi}`)
      const follows = page.locator('.follows-card .el-table__body-wrapper tbody tr')
      await follows.first().waitFor()
      const dates = () => rows(page, '跟进记录').then((rs) => rs.map((row) => row[3]))
      assert.deepEqual((await dates()).sort(), [localDate(-5), localDate(-1)].sort())
      await picture(page, 'customer-detail-follow-actions.png')

      await follows.filter({ hasText: localDate(-1) }).getByRole('button', { name: '已回访' }).click()
      await toast(page, '已标记为已回访').waitFor()
      await page.waitForFunction(() => [...document.querySelectorAll('.follows-card tbody tr')].filter((tr) => tr.textContent.includes('—')).length === 1)
      assert.deepEqual((await dates()).sort(), ['—', localDate(-5)].sort())
      // No date left: no "已回访" on that row.
      assert.equal(await follows.filter({ hasText: '—' }).getByRole('button', { name: '已回访' }).count(), 0)

      await follows.filter({ hasText: '—' }).getByRole('button', { name: '改期' }).click()
      const dialog = rescheduleDialog(page)
      await dialog.waitFor()
      await dialog.getByRole('button', { name: '保存' }).click()
      await dialog.locator('.el-form-item__error', { hasText: '请选择下次回访日期' }).waitFor()
      await pickDate(dialog, localDate(10))
      await dialog.getByRole('button', { name: '保存' }).click()
      await dialog.waitFor({ state: 'hidden' })
      await page.waitForFunction((date) => document.querySelector('.follows-card tbody')?.textContent.includes(date), localDate(10))
      assert.deepEqual((await dates()).sort(), [localDate(-5), localDate(10)].sort())

      // The dashboard agrees: the customer is still due, from the older follow-up.
      await typeAddress(page, '/dashboard')
      await waitForRoute(page, '/dashboard')
      await page.locator('.el-dialog:visible', { hasText: '业务提醒' }).getByRole('button', { name: '知道了' }).click()
      const row = (await rows(page, '待回访提醒')).find((r) => r[0] === '杭州西溪数字科技有限公司')
      assert.equal(row[2], localDate(-5))
    } finally {
      await close()
    }
  })

  test('an instalment of a project paid in full is tagged "已结清", not "逾期"', async () => {
    const { page, close } = await openDashboard()
    try {
      const payments = await rows(page, '回款到期提醒')
      assert.deepEqual(payments.map((row) => [row[0], row[4]]), [
        ['恒远大厦幕墙改造', '已结清'],
        ['浦江厂区二期自动化产线改造', '逾期'],
        ['西溪园区智慧楼宇弱电工程', '待回款'],
      ])
      const kinds = await card(page, '回款到期提醒')
        .locator('tbody .el-tag')
        .evaluateAll((tags) => tags.map((tag) => ['info', 'danger', 'primary'].find((k) => tag.classList.contains(`el-tag--${k}`))))
      assert.deepEqual(kinds, ['info', 'danger', 'primary'])
      await picture(page, 'dashboard-paid-in-full.png')
    } finally {
      await close()
    }
  })
})

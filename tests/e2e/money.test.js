// Amounts against the real browser host, on a ledger holding the longest values the forms take
// (¥999,999,999.99, names at their limits): on every screen that shows money, at the window's size
// and at its minimum, no amount breaks over two lines and none is cut. Also how money is typed: the
// amount fields are right-aligned, without spin arrows, and Enter in a one-line field saves.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { ADMIN_PASSWORD, typeAddress, waitForRoute } from './support/screens.js'
import { asAdmin, signInAs } from './support/ledger.js'
import { addLongValues, LONG_NAME_KEYWORD } from './support/longValues.js'
import { moneyProblems } from './support/moneyCells.js'

const session = hostAndBrowser()
const LARGEST = '¥999,999,999.99'

let filled
const ledger = () => (filled ??= asAdmin(session.host).then(() => addLongValues(session.host)))

async function openAt(viewport) {
  const context = await session.browser.newContext({ viewport, locale: 'zh-CN' })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (error) => errors.push(error.message))
  await page.goto(session.host.url)
  await signInAs(page, 'admin', ADMIN_PASSWORD)
  const reminders = page.locator('.el-dialog:visible', { hasText: '业务提醒' })
  await reminders.waitFor()
  await reminders.locator('button', { hasText: '知道了' }).click()
  await reminders.waitFor({ state: 'hidden' })
  return { page, context, errors }
}

/** The amounts of the screen, once its rows are in: how many were looked at and what is wrong. */
async function checkedAmounts(page, ready, scope = '.main-area') {
  await page.locator(ready).first().waitFor()
  await page.waitForFunction(() => ![...document.querySelectorAll('.el-loading-mask')].some((mask) => mask.getClientRects().length))
  const largest = await page.locator(`${scope} .money`, { hasText: LARGEST }).count()
  return { ...(await moneyProblems(page)), largest }
}

async function visit(page, route, ready) {
  await typeAddress(page, route)
  await waitForRoute(page, route)
  return checkedAmounts(page, ready)
}

for (const viewport of [{ width: 1150, height: 750 }, { width: 1180, height: 800 }]) {
  describe(`amounts at ${viewport.width}×${viewport.height}`, () => {
    test('no amount wraps or is cut on the dashboard, the lists, the details and the search', async () => {
      const ids = await ledger()
      const { page, context, errors } = await openAt(viewport)
      const screens = {}
      screens.dashboard = await checkedAmounts(page, '.payment-reminders .money')
      screens.projects = await visit(page, '/projects', '.project-list .el-table__body-wrapper .money')
      screens.customer = await visit(page, `/customers/${ids.customerId}`, '.projects-card .el-table__body-wrapper .money')
      screens.owing = await visit(page, `/projects/${ids.owing}`, '.plans .el-table__body-wrapper .money')
      screens.paid = await visit(page, `/projects/${ids.paid}`, '.records .el-table__body-wrapper .money')
      const search = page.locator('.app-top .global-search input')
      await search.fill(LONG_NAME_KEYWORD)
      await search.press('Enter')
      const results = page.locator('.el-dialog:visible', { hasText: '全局搜索结果' })
      await results.waitFor()
      await results.locator('.el-tabs__item', { hasText: '项目' }).click()
      screens.search = await checkedAmounts(page, '.global-search-results .el-tab-pane:visible .money', '.global-search-results')

      const wrong = Object.entries(screens).flatMap(([screen, { problems }]) => problems.map((p) => `${screen}: ${p}`))
      assert.deepEqual(wrong, [])
      // Each screen showed the largest amount, so the check above had the longest figures to look at:
      // both instalments on the dashboard; both contracts and the owed sum in the project list; the
      // quotation, both contracts and the owed sum on the customer; the contract tile, fact and plan
      // and the owed tile of the owing project; the contract tile, fact and plan of the paid one;
      // both contracts in the search.
      const counts = Object.fromEntries(Object.entries(screens).map(([screen, { largest }]) => [screen, largest]))
      assert.deepEqual(counts, { dashboard: 2, projects: 3, customer: 4, owing: 4, paid: 3, search: 2 })
      assert.deepEqual(errors, [])
      await context.close()
    })
  })
}

describe('typing an amount', () => {
  test('the field is right-aligned with no spin arrows, takes at most ¥999,999,999.99, and Enter saves', async () => {
    const ids = await ledger()
    const { page, context } = await openAt({ width: 1150, height: 750 })
    await typeAddress(page, `/projects/${ids.owing}`)
    await page.locator('.plans .el-table__body-wrapper .money').first().waitFor()
    await page.locator('.plans .zvr-card-title button').click()
    const dialog = page.locator('.el-dialog:visible', { hasText: '新增回款计划' })
    await dialog.waitFor()
    const amount = dialog.locator('.money-input input')
    const look = await amount.evaluate((input) => ({
      align: getComputedStyle(input).textAlign,
      arrows: input.closest('.el-input-number').querySelectorAll('.el-input-number__increase, .el-input-number__decrease').length,
      digits: getComputedStyle(input).fontVariantNumeric,
    }))
    assert.deepEqual(look, { align: 'right', arrows: 0, digits: 'tabular-nums' })

    await dialog.locator('.el-date-editor input').fill('2027-01-15')
    await dialog.locator('.el-dialog__title').click()
    await amount.fill('1234567890123')
    await amount.press('Tab')
    assert.equal(await amount.inputValue(), '999999999.99')
    await amount.fill('2500.5')
    const saved = page.waitForResponse((response) => response.url().endsWith('/bridge/AddPaymentPlan'))
    await amount.press('Enter')
    await saved
    await dialog.waitFor({ state: 'hidden' })
    const plans = await session.host.call('GetProjectDetail', ids.owing)
    assert.ok(plans.plans.some((plan) => plan.planDate === '2027-01-15' && plan.planAmount === 2500.5), 'the plan typed is saved')
    await context.close()
  })
})

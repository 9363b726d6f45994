// The home screen's receivables charts against the real browser host: drawn from the ledger the
// bridge filled, with exact amounts in the tooltips, a click on an age opening the projects of that
// age and a click on a customer its detail; a ledger without money shows a short empty state.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { startHost } from './support/host.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { addCustomer, addProject, fillDueLedger, localDate } from './support/dueLedger.js'
import { signInAsAdmin, waitForRoute } from './support/screens.js'

const session = hostAndBrowser()

const chartsDrawn = (page) =>
  page.waitForFunction(() => document.querySelectorAll('.receivables .chart canvas').length === 2)

async function pastTheReminder(page) {
  const reminder = page.locator('.el-dialog:visible', { hasText: '业务提醒' })
  await reminder.waitFor()
  await reminder.getByRole('button', { name: '知道了' }).click()
  await reminder.waitFor({ state: 'detached' })
}

const topRows = (page) =>
  page
    .locator('.top-customers .el-table__body-wrapper tbody tr')
    .evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll('td')].map((td) => td.textContent.trim())))

/**
 * Moves the mouse across the middle of the ageing chart until the tooltip names `label`, the way a
 * user finds an age, and answers where.
 */
async function pointAtAge(page, label) {
  const chart = page.locator('.receivables .chart').nth(1)
  await chart.scrollIntoViewIfNeeded()
  const box = await chart.boundingBox()
  for (let x = box.x + 20; x < box.x + box.width - 10; x += 6) {
    await page.mouse.move(x, box.y + box.height / 2)
    const tip = await chart.evaluate((el) => [...el.querySelectorAll('div')].map((d) => d.textContent).join('|'))
    if (tip.includes(label)) return { x, y: box.y + box.height / 2, tip }
  }
  throw new Error(`no bar shows ${label}`)
}

let ledger
let filling
async function openSignedIn() {
  filling ??= (async () => {
    const filled = await fillDueLedger(session.host)
    const customerId = await addCustomer(session.host, { name: '南京江北新区数据中心建设有限公司', contactName: '钱峰', phone: '13912340000' })
    filled.projects.datacenter = await addProject(session.host, {
      customerId, projectName: '江北数据中心机电总包', contractNo: 'HT-2025-099', contractAmount: 50000,
      plans: [[localDate(-100), 50000]],
    })
    return filled
  })()
  ledger = await filling
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAsAdmin(opened.page)
  await pastTheReminder(opened.page)
  await chartsDrawn(opened.page)
  return opened
}

describe('receivables on the home screen', () => {
  test('draws both charts and lists the customers owing most, with exact amounts', async () => {
    const { page, context, problems } = await openSignedIn()
    assert.deepEqual(await topRows(page), [
      ['1', '上海浦江精密机械制造有限公司', '1 个', '¥1,180,000'],
      ['2', '宁波港务物流集团有限公司', '1 个', '¥200,000'],
      ['3', '杭州西溪数字科技有限公司', '1 个', '¥86,500.5'],
      ['4', '南京江北新区数据中心建设有限公司', '1 个', '¥50,000'],
      ['5', '广州天河国际贸易有限公司', '1 个', '¥30,000'],
    ])
    const { tip } = await pointAtAge(page, '1–30 天')
    assert.match(tip, /欠款 ¥1,266,500\.5/)
    assert.match(tip, /2 个项目/)
    await saveScreenshot(page, 'receivables-home.png')
    await page.setViewportSize({ width: 1150, height: 750 })
    await page.waitForTimeout(300)
    await saveScreenshot(page, 'receivables-home-1150.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a click on an age opens the projects of that age; the tag clears it', async () => {
    const { page, context, problems } = await openSignedIn()
    const { x, y } = await pointAtAge(page, '91–180 天')
    await page.mouse.click(x, y)
    await waitForRoute(page, '/projects?ageing=days91To180')
    const tag = page.locator('.project-list .el-tag', { hasText: '欠款账龄' })
    assert.equal((await tag.textContent()).trim(), '欠款账龄：91–180 天')
    const names = () =>
      page.locator('.project-list .el-table__body-wrapper tbody tr .name-link').evaluateAll((links) => links.map((a) => a.textContent.trim()))
    await page.waitForFunction(() => document.querySelectorAll('.project-list .el-table__body-wrapper tbody tr').length === 1)
    assert.deepEqual(await names(), ['江北数据中心机电总包'])
    await saveScreenshot(page, 'receivables-projects-of-an-age.png')
    await tag.locator('.el-tag__close').click()
    await page.waitForFunction(() => document.querySelectorAll('.project-list .el-table__body-wrapper tbody tr').length > 1)
    await tag.waitFor({ state: 'detached' })
    await waitForRoute(page, '/projects')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a click on a customer opens its detail', async () => {
    const { page, context } = await openSignedIn()
    await page.locator('.top-customers .el-table__body-wrapper tbody tr').nth(1).click()
    await waitForRoute(page, `/customers/${ledger.customers.gangwu}`)
    await context.close()
  })
})

describe('receivables on an empty ledger', () => {
  test('show a short empty state instead of empty axes', async () => {
    const host = await startHost()
    try {
      const { page, context, problems } = await openPage(session.browser)
      await page.goto(host.url)
      await signInAsAdmin(page)
      await page.locator('.receivables-empty').waitFor()
      assert.equal(await page.locator('.receivables canvas').count(), 0)
      assert.match(await page.locator('.receivables-empty').textContent(), /还没有回款计划/)
      await saveScreenshot(page, 'receivables-empty.png')
      assert.deepEqual(problems, [])
      await context.close()
    } finally {
      await host.stop()
    }
  })
})

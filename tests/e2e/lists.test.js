// The paged lists and the customer pickers against the real browser host and service, on a ledger
// of more customers than a picker used to hold (260): the pickers reach the last of them by name,
// the lists sort on the server by their columns both ways (ties by id) and page at 20, 50 or 100
// rows (the choice kept on this computer), with a jump to a page and back to the top on each turn.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, typeAddress, waitForRoute } from './support/screens.js'
import { asAdmin, sampleCustomer, signInAs } from './support/ledger.js'

const session = hostAndBrowser()
// The list's own order is newest first, so the customer created first is the 260th: beyond the
// first 200 that a picker used to offer.
const CUSTOMERS = 260
let ledger
let seeding

async function seedLedger(host) {
  await asAdmin(host)
  const customers = []
  for (let i = 0; i < CUSTOMERS; i += 1) {
    const fields = { ...sampleCustomer(i), name: i === 0 ? '最早登记的远郊水务工程有限公司' : sampleCustomer(i).name }
    const id = await host.call('SaveCustomer', { id: 0, ...fields })
    customers.push({ id, name: fields.name, nextVisitTime: '' })
  }
  // Next visits on every third customer, some sharing a date (ties go by id).
  for (const [n, customer] of customers.entries()) {
    if (n % 3 !== 0) continue
    customer.nextVisitTime = `2027-0${(n % 7) + 1}-1${n % 4}`
    await host.call('AddFollow', {
      customerId: customer.id, followType: '电话', content: '约定回访', nextVisitTime: customer.nextVisitTime, attachmentPath: '',
    })
  }
  const projects = []
  for (let i = 0; i < 45; i += 1) {
    const customer = customers[(i * 37) % CUSTOMERS]
    const contractAmount = [120000, 56000.5, 9999999.99, 0, 88000][i % 5] + (i % 5 === 3 ? 0 : i)
    const id = await host.call('SaveProject', {
      id: 0, customerId: customer.id, projectName: `${customer.name.slice(0, 4)}改造工程${i}`, contractNo: `HT-${i}`,
      contractAmount, signDate: '', status: '执行中', remark: '',
    })
    projects.push({ id, contractAmount })
  }
  return { customers, projects }
}

async function seeded() {
  seeding ??= seedLedger(session.host).then((made) => (ledger = made))
  return seeding
}

async function openSignedIn() {
  await seeded()
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAs(opened.page, 'admin', ADMIN_PASSWORD)
  const reminder = opened.page.getByRole('dialog', { name: '业务提醒' })
  await reminder
    .waitFor({ timeout: 3000 })
    .then(() => reminder.getByRole('button', { name: '知道了' }).click())
    .catch(() => {})
  await opened.page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
  return opened
}

async function settled(page, root) {
  await page.locator(root).waitFor()
  await page.waitForFunction(
    (root) => !document.querySelector(`${root} .el-loading-mask:not([style*="display: none"])`),
    root,
  )
}

async function openList(page, route, root) {
  await typeAddress(page, route)
  await waitForRoute(page, route)
  await settled(page, root)
}

/** Waits for the list to show exactly these texts in its first column, in order. */
async function expectNames(page, root, expected) {
  await page
    .waitForFunction(
      ({ root, expected }) => {
        const shown = [...document.querySelectorAll(`${root} .el-table__body-wrapper tbody tr td:first-child`)].map((td) =>
          td.textContent.trim(),
        )
        return JSON.stringify(shown) === JSON.stringify(expected)
      },
      { root, expected },
      { timeout: 10000 },
    )
    .catch(() => {})
  const shown = await page.locator(`${root} .el-table__body-wrapper tbody tr td:first-child`).allTextContents()
  assert.deepEqual(
    shown.map((text) => text.trim()),
    expected,
  )
}

const pagerText = async (page, root) => (await page.locator(`${root} .pager`).innerText()).replace(/\s+/g, ' ').trim()

// The order the rules give: the value, then the id, both the same way; no next visit before any.
function sorted(rows, key, order) {
  const sign = order === 'desc' ? -1 : 1
  const value = (row) => row[key] ?? ''
  return [...rows].sort((a, b) => {
    const [x, y] = [value(a), value(b)]
    if (x !== y) return (x < y ? -1 : 1) * sign
    return (a.id - b.id) * sign
  })
}

async function clickSort(page, root, label, order) {
  const header = page.locator(`${root} .el-table__header th`, { hasText: label })
  await header.locator(`.sort-caret.${order === 'desc' ? 'descending' : 'ascending'}`).click()
}

describe('lists and pickers', () => {
  test('the project list filter finds the oldest of 260 customers by name and keeps showing it', async () => {
    const { page, context, problems } = await openSignedIn()
    await openList(page, '/projects', '.project-list')
    const far = ledger.customers[0]
    const picker = page.locator('.project-list .toolbar .customer-picker')
    await picker.click()
    // Opening shows the newest customers first; the oldest is not among them.
    await page.locator('.el-select-dropdown__item:visible').first().waitFor()
    assert.equal(await page.locator('.el-select-dropdown__item:visible', { hasText: far.name }).count(), 0)
    await picker.locator('input').fill('远郊水务')
    await page.locator('.el-select-dropdown__item:visible', { hasText: far.name }).click()
    await settled(page, '.project-list')
    assert.equal(await picker.locator('.el-select__selected-item:not(.el-select__input-wrapper)').first().innerText(), far.name)
    const own = await session.host.call('ListProjects', { keyword: '', status: '', customerId: far.id, page: 1, pageSize: 20 })
    assert.ok(own.total > 0)
    assert.match(await pagerText(page, '.project-list'), new RegExp(`^共 ${own.total} 条`))

    // A text no customer holds says so in the picker.
    await picker.click()
    await picker.locator('input').fill('无此客户名称')
    await page.locator('.el-select-dropdown:visible', { hasText: '没有匹配的客户' }).waitFor()
    await saveScreenshot(page, 'lists-picker-no-match.png')
    await page.keyboard.press('Escape')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a new project for a customer beyond the first 200, then its edit dialog shows that customer', async () => {
    const { page, context, problems } = await openSignedIn()
    await openList(page, '/projects', '.project-list')
    const far = ledger.customers[0]
    await page.getByRole('button', { name: '新建项目' }).click()
    const form = page.getByRole('dialog', { name: '新建项目' })
    await form.waitFor()
    const picker = form.locator('.customer-picker')
    await picker.click()
    await picker.locator('input').fill('最早登记')
    await page.locator('.el-select-dropdown__item:visible', { hasText: far.name }).click()
    await form.locator('input[maxlength="100"]').fill('远郊水厂二期扩建')
    await page.setViewportSize({ width: 1150, height: 750 })
    await saveScreenshot(page, 'lists-new-project-far-customer-1150.png')
    await page.setViewportSize({ width: 1180, height: 800 })
    await form.getByRole('button', { name: '保存' }).click()
    await form.waitFor({ state: 'hidden' })
    const found = await session.host.call('ListProjects', { keyword: '远郊水厂二期扩建', status: '', customerId: 0, page: 1, pageSize: 20 })
    assert.equal(found.list.length, 1)
    assert.equal(found.list[0].customerId, far.id)

    await typeAddress(page, `/projects/${found.list[0].id}`)
    await page.locator('.project-detail').waitFor()
    await page.getByRole('button', { name: '编辑项目' }).click()
    const edit = page.getByRole('dialog', { name: '编辑项目' })
    await edit.waitFor()
    assert.equal(await edit.locator('.customer-picker .el-select__selected-item:not(.el-select__input-wrapper)').first().innerText(), far.name)
    await page.waitForTimeout(500) // the dialog's opening animation
    await saveScreenshot(page, 'lists-edit-project-far-customer.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the customer list sorts on the server by name and next visit, both ways, from page 1', async () => {
    const { page, context, problems } = await openSignedIn()
    await openList(page, '/customers', '.customer-list')
    const root = '.customer-list'
    for (const [label, key] of [
      ['客户名称', 'name'],
      ['下次回访', 'nextVisitTime'],
    ]) {
      for (const order of ['asc', 'desc']) {
        await clickSort(page, root, label, order)
        await settled(page, root)
        const expected = sorted(ledger.customers, key, order)
        await expectNames(page, root, expected.slice(0, 20).map((c) => c.name))
        // The next page goes on in the same order, ties and all.
        await page.locator(`${root} .pager button`).last().click()
        await settled(page, root)
        await expectNames(page, root, expected.slice(20, 40).map((c) => c.name))
        assert.match(await pagerText(page, root), /2 \/ 13/)
      }
    }
    await saveScreenshot(page, 'lists-customers-sorted-by-next-visit.png')
    await page.setViewportSize({ width: 1150, height: 750 })
    await saveScreenshot(page, 'lists-customers-sorted-by-next-visit-1150.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the project list sorts by contract amount both ways', async () => {
    const { page, context, problems } = await openSignedIn()
    const root = '.project-list'
    await openList(page, '/projects', root)
    const names = new Map()
    const all = await session.host.call('ListProjects', { keyword: '', status: '', customerId: 0, page: 1, pageSize: 100 })
    for (const project of all.list) names.set(project.id, project.projectName)
    const rows = all.list.map((p) => ({ id: p.id, contractAmount: p.contractAmount }))
    for (const order of ['desc', 'asc']) {
      await clickSort(page, root, '合同金额', order)
      await settled(page, root)
      await expectNames(page, root, sorted(rows, 'contractAmount', order).slice(0, 20).map((p) => names.get(p.id)))
    }
    await saveScreenshot(page, 'lists-projects-sorted-by-amount.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the page size is kept on this computer, a page can be jumped to, and a turn goes back to the top', async () => {
    const { page, context, problems } = await openSignedIn()
    const root = '.customer-list'
    await openList(page, '/customers', root)
    assert.equal(await pagerText(page, root), `共 ${CUSTOMERS} 条 ‹ 1 / 13 ›`)
    await page.locator(`${root} .page-size`).click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '50 条/页' }).click()
    await settled(page, root)
    assert.equal(await page.locator(`${root} .el-table__body-wrapper tbody tr`).count(), 50)
    assert.equal(await pagerText(page, root), `共 ${CUSTOMERS} 条 ‹ 1 / 6 ›`)

    // Jumping past the last page lands on the last one.
    await page.locator(`${root} .jump-input input`).fill('99')
    await page.locator(`${root} .jump-input input`).press('Enter')
    await settled(page, root)
    assert.equal(await pagerText(page, root), `共 ${CUSTOMERS} 条 ‹ 6 / 6 ›`)
    assert.equal(await page.locator(`${root} .el-table__body-wrapper tbody tr`).count(), CUSTOMERS - 250)

    await page.locator(`${root} .jump-input input`).fill('3')
    await page.locator(`${root} .jump-input input`).press('Enter')
    await settled(page, root)
    const newestFirst = [...ledger.customers].reverse()
    await expectNames(page, root, newestFirst.slice(100, 150).map((c) => c.name))
    // The pager at the foot of the page, at the window's smallest size.
    await page.setViewportSize({ width: 1150, height: 750 })
    await page.evaluate(() => (document.querySelector('.main-area').scrollTop = 100000))
    await page.waitForTimeout(300)
    await saveScreenshot(page, 'lists-customers-pager-1150.png')
    await page.setViewportSize({ width: 1180, height: 800 })

    // Scrolled down to the pager, "›" shows the next page from its top.
    await page.evaluate(() => (document.querySelector('.main-area').scrollTop = 100000))
    assert.ok((await page.evaluate(() => document.querySelector('.main-area').scrollTop)) > 0)
    await page.locator(`${root} .pager button`).last().click()
    await settled(page, root)
    assert.equal(await page.evaluate(() => document.querySelector('.main-area').scrollTop), 0)

    // Kept for this list on this computer: the next visit opens at 50, the project list at 20.
    const again = await context.newPage()
    await again.goto(session.host.url)
    await signInAs(again, 'admin', ADMIN_PASSWORD)
    await openList(again, '/customers', root)
    assert.equal(await pagerText(again, root), `共 ${CUSTOMERS} 条 ‹ 1 / 6 ›`)
    await openList(again, '/projects', '.project-list')
    assert.match(await pagerText(again, '.project-list'), / 1 \/ 3 ›$/)
    assert.deepEqual(problems, [])
    await context.close()
  })
})

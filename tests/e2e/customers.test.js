// The customer screens against the real browser host and service: the journeys a user makes with
// customers, follow-ups, quotations and the projects created from them.
import assert from 'node:assert/strict'
import { before, describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { toast, typeAddress, waitForRoute } from './support/screens.js'
import {
  STAFF_PASSWORD,
  addCustomers,
  asAdmin,
  asStaff,
  sampleCustomer,
  scriptDialogs,
  signInAs,
} from './support/ledger.js'
import { ADMIN_PASSWORD } from './support/screens.js'

const session = hostAndBrowser()

const listRows = (page) => page.locator('.customer-list .el-table__body-wrapper tbody tr')
const rowOf = (page, name) => listRows(page).filter({ has: page.locator('a.name-link', { hasText: name }) })
const listNames = (page) => page.locator('.customer-list a.name-link').allTextContents()
const pagerText = async (page) => (await page.locator('.customer-list .pager').innerText()).replace(/\s+/g, ' ')
const dialogNamed = (page, title) =>
  page.locator('.el-dialog:visible').filter({ has: page.locator('.el-dialog__title', { hasText: title }) })
const fieldError = (dialog, label) =>
  dialog.locator('.el-form-item').filter({ has: dialog.page().locator('.el-form-item__label', { hasText: label }) }).locator('.el-form-item__error')

async function openAs(username, password, route = '/customers') {
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAs(opened.page, username, password)
  await typeAddress(opened.page, route)
  await waitForRoute(opened.page, route)
  return opened
}
const openAsAdmin = (route) => openAs('admin', ADMIN_PASSWORD, route)

async function chooseOption(page, trigger, option) {
  await trigger.click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).first().click()
}

async function confirmBox(page, title) {
  const box = page.locator('.el-message-box:visible')
  await box.locator('.el-message-box__title', { hasText: title }).waitFor()
  await box.locator('button', { hasText: '确定' }).click()
}

/** Waits until the list shows exactly these names (the answer to the last query drawn). */
async function waitForNames(page, names) {
  await page.waitForFunction(
    (expected) => {
      const shown = [...document.querySelectorAll('.customer-list a.name-link')].map((a) => a.textContent)
      return JSON.stringify(shown) === JSON.stringify(expected)
    },
    names,
  )
}

/** Takes the picture once the answer is drawn and no toast covers the screen. */
async function picture(page, name) {
  await page.waitForFunction(() => ![...document.querySelectorAll('.el-loading-mask')].some((m) => m.offsetParent))
  await page.waitForFunction(() => document.querySelector('.el-message') === null, null, { timeout: 10_000 })
  await saveScreenshot(page, name)
}

/** The visible text of the page's main area must never show what code leaks when a value is missing. */
async function assertNoLeaks(page) {
  const text = await page.locator('.main-area').innerText()
  assert.doesNotMatch(text, /undefined|NaN|null|\[object/)
}

// A few dozen customers of the administrator, and two of a staff user, for the lists and pictures.
// Run from the first group's own hook: the file's hooks do not wait for the session's.
async function seedLedger() {
  // A few dozen customers of the administrator, and two of a staff user, for the lists and pictures.
  const { host } = session
  await asAdmin(host)
  await addCustomers(host, Array.from({ length: 36 }, (_, i) => sampleCustomer(i)))
  await asStaff(host, 'lisi')
  await addCustomers(host, [
    { name: '李四的苏州客户', type: '商贸客户', phone: '13900001111', level: 'B' },
    { name: '李四的待作废客户', type: '潜在客户', level: 'C' },
  ])
  await asAdmin(host)
}

describe('customer screens', () => {
  before(seedLedger)

  describe('customer list', () => {
    test('creating a customer through the dialog, with the name asked for first', async () => {
      const { page, context, problems } = await openAsAdmin()
      await page.locator('.customer-list .el-table__body-wrapper tbody tr').first().waitFor()
      await page.getByRole('button', { name: '新建客户' }).click()
      const dialog = dialogNamed(page, '新建客户')
      await dialog.waitFor()

      // Leaving the empty name field already says what is missing; saving makes no call.
      await dialog.getByPlaceholder('请输入客户名称').focus()
      await dialog.getByPlaceholder('请输入联系人').focus()
      await fieldError(dialog, '客户名称').filter({ hasText: '请输入客户名称' }).waitFor()
      await saveScreenshot(page, 'customer-create-dialog-error.png')
      await dialog.getByRole('button', { name: '保存' }).click()
      await fieldError(dialog, '客户名称').waitFor()

      await dialog.getByPlaceholder('请输入客户名称').fill('宁波甬江智慧水务工程有限公司')
      await chooseOption(page, dialog.locator('.el-select'), '维保客户')
      await dialog.getByPlaceholder('请输入联系人').fill('周建国')
      await dialog.getByPlaceholder('请输入联系电话').fill('13757412345')
      await dialog.getByPlaceholder('请输入地址').fill('宁波市鄞州区天童南路588号')
      await dialog.getByPlaceholder('如：老客户转介绍').fill('展会')
      await dialog.getByPlaceholder('多个标签用逗号分隔').fill('水务,重点')
      await dialog.locator('.el-radio', { hasText: 'A' }).click()
      await saveScreenshot(page, 'customer-create-dialog.png')
      await dialog.getByRole('button', { name: '保存' }).click()
      await toast(page, '客户创建成功').waitFor()
      await dialog.waitFor({ state: 'hidden' })

      const row = rowOf(page, '宁波甬江智慧水务工程有限公司')
      await row.waitFor()
      const cells = (await row.locator('td').allInnerTexts()).map((text) => text.trim())
      assert.deepEqual(cells.slice(0, 7), ['宁波甬江智慧水务工程有限公司', '维保客户', '周建国', '137****2345', 'A', 'admin', '—'])
      assert.deepEqual(problems, [])
      await context.close()
    })

    test('finding customers by keyword and by type, twenty a page', async () => {
      const { page, context } = await openAsAdmin()
      await listRows(page).first().waitFor()
      assert.equal(await listRows(page).count(), 20)
      // 36 seeded, 2 of the staff user (an administrator sees all) and the one just created.
      assert.match(await pagerText(page), /^共 39 条 ‹ 1 \/ 2 ›$/)
      await page.locator('.customer-list .pager button').last().click()
      await page.locator('.customer-list .pager', { hasText: '2 / 2' }).waitFor()
      assert.equal(await listRows(page).count(), 19)
      await picture(page, 'customer-list-page-2.png')

      const keyword = page.getByPlaceholder('客户名 / 联系人 / 电话')
      await keyword.fill('甬江')
      await keyword.press('Enter')
      await waitForNames(page, ['宁波甬江智慧水务工程有限公司'])
      assert.match(await pagerText(page), /^共 1 条 ‹ 1 \/ 1 ›$/)

      await keyword.fill('宁波')
      await keyword.press('Enter')
      await page.locator('.customer-list .pager', { hasText: '共 5 条' }).waitFor()
      await chooseOption(page, page.locator('.customer-list .type-filter'), '维保客户')
      await page.locator('.customer-list .pager', { hasText: '共 3 条' }).waitFor()
      const types = await page.locator('.customer-list .el-table__body-wrapper tbody tr td:nth-child(2)').allInnerTexts()
      assert.deepEqual(types.map((t) => t.trim()), ['维保客户', '维保客户', '维保客户'])

      await keyword.fill('没有这个客户')
      await keyword.press('Enter')
      await page.locator('.customer-list .el-table__empty-text', { hasText: '暂无客户数据' }).waitFor()
      assert.match(await pagerText(page), /^共 0 条 ‹ 1 \/ 1 ›$/)
      assert.equal(await page.locator('.customer-list .pager button:disabled').count(), 2)
      await picture(page, 'customer-list-empty.png')
      await context.close()
    })

    test('a long name is cut in its column and shown whole in a tooltip', async () => {
      const { page, context } = await openAsAdmin()
      const longName = sampleCustomer(31).name
      const cell = rowOf(page, longName).locator('td').first().locator('.cell')
      await cell.waitFor()
      assert.ok(await cell.evaluate((el) => el.scrollWidth > el.clientWidth), 'the long name overflows its cell')
      assert.equal(await cell.evaluate((el) => getComputedStyle(el).textOverflow), 'ellipsis')
      await cell.hover()
      await page.locator('.el-popper:visible', { hasText: longName }).waitFor()
      await picture(page, 'customer-list.png')
      await assertNoLeaks(page)
      await context.close()
    })

    test('a project created from a row shows on that customer\'s detail', async () => {
      const { page, context } = await openAsAdmin()
      const name = '宁波甬江智慧水务工程有限公司'
      const row = rowOf(page, name)
      await row.getByRole('button', { name: '新建项目' }).click()
      const dialog = dialogNamed(page, '新建项目')
      await dialog.waitFor()
      assert.equal(await dialog.locator('.el-form-item', { hasText: '关联客户' }).locator('input').inputValue(), name)
      assert.ok(await dialog.locator('.el-form-item', { hasText: '关联客户' }).locator('input').isDisabled())

      await dialog.getByRole('button', { name: '保存' }).click()
      await fieldError(dialog, '项目名称').filter({ hasText: '请输入项目名称' }).waitFor()
      await dialog.getByPlaceholder('请输入项目名称').fill('鄞州污水泵站智能化改造')
      await dialog.getByPlaceholder('请输入合同编号').fill('HT-2026-018')
      const amount = dialog.locator('.el-input-number input')
      await amount.fill('')
      await amount.blur()
      await fieldError(dialog, '合同金额').filter({ hasText: '请输入合同金额' }).waitFor()
      await amount.fill('268000.555')
      await amount.blur()
      assert.equal(await amount.inputValue(), '268000.56')
      const date = dialog.locator('.el-date-editor input')
      await date.fill('2026-03-18')
      await date.press('Enter')
      await chooseOption(page, dialog.locator('.el-form-item', { hasText: '项目状态' }).locator('.el-select'), '执行中')
      await saveScreenshot(page, 'customer-list-project-dialog.png')
      await dialog.getByRole('button', { name: '保存' }).click()
      await toast(page, '项目创建成功').waitFor()
      await dialog.waitFor({ state: 'hidden' })

      await row.locator('a.name-link').click()
      await page.waitForURL(/#\/customers\/\d+$/)
      const project = page.locator('.projects-card tbody tr', { hasText: '鄞州污水泵站智能化改造' })
      await project.waitFor()
      const cells = (await project.locator('td').allInnerTexts()).map((text) => text.trim())
      assert.deepEqual(cells.slice(0, 5), ['鄞州污水泵站智能化改造', '¥268,000.56', '执行中', '¥0', '¥268,000.56'])
      await context.close()
    })
  })

  describe('customer detail', () => {
    let customerId
    before(async () => {
      await asAdmin(session.host)
      ;[customerId] = await addCustomers(session.host, [
        {
          name: '苏州工业园区金鸡湖商务区物业管理服务有限公司',
          type: '工程客户',
          contactName: '陈晓东',
          phone: '0512-66881234',
          address: '苏州工业园区星海街200号',
          source: '老客户转介绍',
          tags: '物业,年度维保',
          level: 'B',
          remark: '年底前确认二期范围',
        },
      ])
    })

    test('opens from the list, adds and deletes a follow-up and a quotation', async () => {
      const { page, context, problems } = await openAsAdmin()
      const keyword = page.getByPlaceholder('客户名 / 联系人 / 电话')
      await keyword.fill('金鸡湖')
      await keyword.press('Enter')
      await waitForNames(page, ['苏州工业园区金鸡湖商务区物业管理服务有限公司'])
      await page.locator('a.name-link').click()
      await waitForRoute(page, `/customers/${customerId}`)
      await page.locator('.head-title .name', { hasText: '苏州工业园区金鸡湖商务区物业管理服务有限公司' }).waitFor()
      assert.equal((await page.locator('.kv', { hasText: '联系电话' }).locator('.v').innerText()).trim(), '0512-66881234')
      assert.equal(await page.locator('.follows-card .el-table__empty-text').innerText(), '暂无跟进记录')

      // A follow-up with a next visit date and an attachment picked in the native dialog.
      await scriptDialogs(session.host, ['/home/chen/现场照片/泵房.jpg'])
      await page.getByRole('button', { name: '新增跟进' }).click()
      const follow = dialogNamed(page, '新增跟进记录')
      await follow.waitFor()
      await follow.locator('.el-radio', { hasText: '上门' }).click()
      await follow.getByPlaceholder('请输入沟通内容').focus()
      await follow.getByPlaceholder('选择下次回访日期').focus()
      await fieldError(follow, '沟通内容').filter({ hasText: '请输入沟通内容' }).waitFor()
      await follow.getByPlaceholder('请输入沟通内容').fill('现场查看泵房，客户希望下月出二期方案')
      await follow.getByPlaceholder('选择下次回访日期').fill('2026-12-30')
      await follow.getByPlaceholder('选择下次回访日期').press('Enter')
      await follow.getByRole('button', { name: '选择文件' }).click()
      await follow.locator('input[placeholder="可选择图片 / 文档附件"]').and(page.locator('[readonly]')).waitFor()
      await page.waitForFunction(() =>
        document.querySelector('input[placeholder="可选择图片 / 文档附件"]')?.value.endsWith('泵房.jpg'),
      )
      await saveScreenshot(page, 'customer-follow-dialog.png')
      await follow.getByRole('button', { name: '保存' }).click()
      await toast(page, '跟进记录已保存').waitFor()
      const followRow = page.locator('.follows-card tbody tr', { hasText: '现场查看泵房' })
      await followRow.waitFor()
      const followCells = (await followRow.locator('td').allInnerTexts()).map((text) => text.trim())
      assert.match(followCells[0], /^\d{4}-\d{2}-\d{2}$/)
      // A follow-up with a next visit offers to mark it done or move it, beside its removal.
      assert.deepEqual(followCells.slice(1, 5), ['上门', '现场查看泵房，客户希望下月出二期方案', '2026-12-30', '已回访\n改期\n删除'])

      // A quotation whose amount is typed with three decimals keeps two.
      await page.locator('.quotes-card .zvr-card-title').getByRole('button', { name: '新增' }).click()
      const quote = dialogNamed(page, '新增报价')
      await quote.waitFor()
      await quote.getByPlaceholder('请输入报价名称').fill('二期泵房自控系统报价')
      const amount = quote.locator('.el-input-number input')
      await amount.fill('12345.6')
      await amount.blur()
      await quote.locator('.el-date-editor input').fill('2026-03-05')
      await quote.locator('.el-date-editor input').press('Enter')
      await quote.getByPlaceholder('如 V1 / V2').fill('V2')
      await quote.getByRole('button', { name: '保存' }).click()
      await toast(page, '报价已保存').waitFor()
      const quoteRow = page.locator('.quotes-card tbody tr', { hasText: '二期泵房自控系统报价' })
      await quoteRow.waitFor()
      assert.deepEqual(
        (await quoteRow.locator('td').allInnerTexts()).map((text) => text.trim()),
        ['二期泵房自控系统报价', '¥12,345.6', '2026-03-05', 'V2', '删除'],
      )
      await picture(page, 'customer-detail.png')
      await assertNoLeaks(page)

      await followRow.getByRole('button', { name: '删除' }).click()
      await confirmBox(page, '提示')
      await toast(page, '已删除').waitFor()
      await page.locator('.follows-card .el-table__empty-text', { hasText: '暂无跟进记录' }).waitFor()
      await quoteRow.getByRole('button', { name: '删除' }).click()
      await confirmBox(page, '提示')
      await page.locator('.quotes-card .el-table__empty-text', { hasText: '暂无报价记录' }).waitFor()
      assert.deepEqual(problems, [])
      await context.close()
    })

    test('edits the customer and creates a project from the detail', async () => {
      const { page, context } = await openAsAdmin(`/customers/${customerId}`)
      await page.locator('.head-title .name', { hasText: '金鸡湖' }).waitFor()
      await page.getByRole('button', { name: '编辑客户' }).click()
      const edit = dialogNamed(page, '编辑客户')
      await edit.waitFor()
      const contact = edit.locator('.el-form-item', { hasText: '联系人' }).locator('input')
      assert.equal(await contact.inputValue(), '陈晓东')
      assert.equal((await contact.getAttribute('placeholder')) ?? '', '')
      await contact.fill('陈晓东（总经理）')
      await edit.getByRole('button', { name: '保存' }).click()
      await toast(page, '客户已更新').waitFor()
      await page.locator('.kv', { hasText: '联系人' }).locator('.v', { hasText: '陈晓东（总经理）' }).waitFor()

      await page.locator('.projects-card .zvr-card-title').getByRole('button', { name: '新建项目' }).click()
      const dialog = dialogNamed(page, '新建项目')
      await dialog.waitFor()
      assert.equal(
        await dialog.locator('.el-form-item', { hasText: '关联客户' }).locator('input').inputValue(),
        '苏州工业园区金鸡湖商务区物业管理服务有限公司',
      )
      await dialog.locator('.el-form-item', { hasText: '项目名称' }).locator('input').fill('金鸡湖商务区年度维保合同')
      await dialog.locator('.el-input-number input').fill('96000')
      await dialog.locator('.el-input-number input').blur()
      await dialog.getByRole('button', { name: '保存' }).click()
      await toast(page, '项目创建成功').waitFor()
      const project = page.locator('.projects-card tbody tr', { hasText: '金鸡湖商务区年度维保合同' })
      await project.waitFor()
      assert.deepEqual(
        (await project.locator('td').allInnerTexts()).map((text) => text.trim()).slice(0, 5),
        ['金鸡湖商务区年度维保合同', '¥96,000', '洽谈中', '¥0', '¥96,000'],
      )
      await project.getByRole('button', { name: '查看' }).click()
      await page.waitForURL(/#\/projects\/\d+$/)
      await context.close()
    })
  })

  describe('roles', () => {
    test('a staff user sees only his own customers and is refused another user\'s', async () => {
      await asAdmin(session.host)
      const adminCustomer = (await session.host.call('ListCustomers', { keyword: '金鸡湖', page: 1, pageSize: 20 })).list[0]
      const { page, context } = await openAs('lisi', STAFF_PASSWORD)
      await waitForNames(page, ['李四的待作废客户', '李四的苏州客户'])
      assert.match(await pagerText(page), /^共 2 条/)
      assert.deepEqual(
        (await page.locator('.customer-list .el-table__body-wrapper tbody tr td:last-child').allTextContents()).map((t) => t.trim()),
        ['详情新建项目作废', '详情新建项目作废'],
      )
      await picture(page, 'customer-list-staff.png')

      await typeAddress(page, `/customers/${adminCustomer.id}`)
      await toast(page, '没有操作权限').waitFor()
      assert.equal(await page.locator('.head-title .name').innerText(), '客户详情')
      await saveScreenshot(page, 'customer-detail-refused.png')
      await assertNoLeaks(page)
      await context.close()
    })

    test('staff void: gone from the list, still reachable by its address with the 已作废 tag', async () => {
      const { page, context } = await openAs('lisi', STAFF_PASSWORD)
      const row = rowOf(page, '李四的待作废客户')
      await row.waitFor()
      const id = (await row.locator('a.name-link').getAttribute('href')).split('/').pop()
      await row.getByRole('button', { name: '作废' }).click()
      const box = page.locator('.el-message-box:visible')
      await box.locator('.el-message-box__message', { hasText: '作废后该客户将不再显示在列表中（数据保留），确定继续吗？' }).waitFor()
      await confirmBox(page, '确认作废')
      await toast(page, '客户已作废').waitFor()
      await waitForNames(page, ['李四的苏州客户'])

      await typeAddress(page, `/customers/${id}`)
      await page.locator('.head-title .name', { hasText: '李四的待作废客户' }).waitFor()
      await page.locator('.head-title .el-tag', { hasText: '已作废' }).waitFor()
      await picture(page, 'customer-detail-voided.png')
      await context.close()
    })

    test('administrator delete: gone for good, the address then answers 记录不存在', async () => {
      await asAdmin(session.host)
      const [id] = await addCustomers(session.host, [{ name: '待删除的临时客户', type: '潜在客户' }])
      const { page, context } = await openAsAdmin(`/customers/${id}`)
      await page.locator('.head-title .name', { hasText: '待删除的临时客户' }).waitFor()
      await page.locator('.head-actions').getByRole('button', { name: '删除' }).click()
      await page
        .locator('.el-message-box:visible .el-message-box__message', {
          hasText: '删除后客户及其跟进、报价、关联项目数据将被永久清除，确定继续吗？',
        })
        .waitFor()
      await confirmBox(page, '确认删除')
      await toast(page, '客户已删除').waitFor()
      await waitForRoute(page, '/customers')
      await listRows(page).first().waitFor()
      assert.ok(!(await listNames(page)).includes('待删除的临时客户'))

      await typeAddress(page, `/customers/${id}`)
      await toast(page, '记录不存在').waitFor()
      await context.close()
    })
  })
})

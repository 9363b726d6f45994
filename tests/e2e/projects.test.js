// The project list and project detail against the real browser host and service, on a ledger of a
// few dozen projects: filters and paging, creating and editing, plans, payments and notes with their
// effect on paid and owed, voiding as staff and deleting as administrator.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, typeAddress, waitForRoute } from './support/screens.js'
import { LONG_PROJECT_NAME, STAFF, addProject, askedDialogs, queueDialogAnswers, seedLedger, signInAs } from './support/projectLedger.js'

const session = hostAndBrowser()
let ledger
let seeding

// Filled once, by the first test that needs it: hooks at this level would run once per group.
async function seeded() {
  seeding ??= seedLedger(session.host).then((ids) => (ledger = ids))
  return seeding
}

async function openSignedIn(username = 'admin', password = ADMIN_PASSWORD) {
  await seeded()
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAs(opened.page, username, password)
  // The greeting would cover the toasts the tests wait for.
  await opened.page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
  return opened
}

/** A toast that is showing, not the one of the same text still fading out after an earlier save. */
const toast = (page, text) => page.locator('.el-message:not(.el-message-fade-leave-active)').filter({ hasText: text })

const listRows = (page) => page.locator('.project-list .el-table__body-wrapper tbody tr')
const listRow = (page, name) => listRows(page).filter({ has: page.locator('td:first-child', { hasText: name }) })
const pagerText = async (page) => (await page.locator('.project-list .pager').innerText()).replace(/\s+/g, ' ').trim()

async function listSettled(page) {
  await page.locator('.project-list').waitFor()
  await page.locator('.project-list .el-loading-mask').waitFor({ state: 'detached' }).catch(() => {})
  await page.waitForFunction(() => !document.querySelector('.project-list .el-loading-mask:not([style*="display: none"])'))
}

async function openList(page) {
  await page.locator('.sidebar .side-item', { hasText: '项目台账' }).click()
  await waitForRoute(page, '/projects')
  await listSettled(page)
}

async function search(page, keyword) {
  const box = page.getByPlaceholder('搜索项目 / 合同号')
  await box.fill(keyword)
  await box.press('Enter')
  await listSettled(page)
}

async function detailSettled(page) {
  await page.locator('.project-detail').waitFor()
  await page.waitForFunction(() => !document.querySelector('.project-detail > .el-loading-mask:not([style*="display: none"])'))
}

async function openDetail(page, id) {
  await typeAddress(page, `/projects/${id}`)
  await waitForRoute(page, `/projects/${id}`)
  await detailSettled(page)
}

const dialog = (page, title) =>
  page.locator('.el-dialog:visible').filter({ has: page.locator('.el-dialog__title', { hasText: title }) })
const field = (scope, label) => scope.locator('.el-form-item').filter({ has: scope.page().locator('.el-form-item__label', { hasText: label }) })
const fieldError = (scope, label) => field(scope, label).locator('.el-form-item__error')

async function pickDate(scope, label, date) {
  const input = field(scope, label).locator('input')
  await input.click()
  await input.fill(date)
  // Enter takes the typed date and closes the calendar (Escape would close the dialog too).
  await input.press('Enter')
  await scope.page().locator('.el-picker-panel:visible').waitFor({ state: 'hidden' })
}

async function typeAmount(scope, label, amount) {
  const input = field(scope, label).locator('.el-input-number input')
  await input.fill(String(amount))
  await input.press('Tab')
}

async function choose(page, select, option) {
  await select.click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).first().click()
}

async function confirm(page, title) {
  const box = page.locator('.el-message-box').filter({ has: page.locator('.el-message-box__title', { hasText: title }) })
  await box.waitFor()
  const message = (await box.locator('.el-message-box__message').innerText()).trim()
  await box.locator('.el-message-box__btns button', { hasText: '确定' }).click()
  await box.waitFor({ state: 'hidden' })
  return message
}

/** Projects made for one test belong to the administrator, whoever the service saw last. */
async function adminProject(fields, payments) {
  await seeded()
  await session.host.call('Login', 'admin', ADMIN_PASSWORD)
  return addProject(session.host, fields, payments)
}

const overview = async (page) => {
  const nums = await page.locator('.overview .figure .num').allInnerTexts()
  const caption = (await page.locator('.overview .caption').innerText()).trim()
  return { contract: nums[0], paid: nums[1], due: nums[2], caption }
}

const cells = async (row) => (await row.locator('td .cell').allInnerTexts()).map((text) => text.trim())

describe('project list', () => {
  test('shows a page of 20 of the administrator\'s projects with amounts, tags and bars', async () => {
    const { page, context, problems } = await openSignedIn()
    await openList(page)
    const total = ledger.adminProjectIds.length + ledger.staffProjectIds.length
    assert.equal(await listRows(page).count(), 20)
    assert.equal(await pagerText(page), `共 ${total} 条 ‹ 1 / 2 ›`)
    // Newest first: the staff member's last project heads the administrator's list.
    assert.equal((await cells(listRows(page).first()))[0], '青田别墅智能家居')
    await saveScreenshot(page, 'projects-list.png')

    await page.locator('.project-list .pager button', { hasText: '›' }).click()
    await listSettled(page)
    assert.equal(await listRows(page).count(), total - 20)
    assert.equal(await pagerText(page), `共 ${total} 条 ‹ 2 / 2 ›`)
    assert.ok(await page.locator('.project-list .pager button', { hasText: '›' }).isDisabled())

    // The long name is cut by its cell and told in full by the tooltip.
    const long = listRow(page, '华东区域城市更新')
    const nameCell = long.locator('td:first-child .cell')
    assert.ok(await nameCell.evaluate((cell) => cell.scrollWidth > cell.clientWidth), 'the long name is cut')
    await nameCell.hover()
    await page.locator('.el-popper:visible', { hasText: LONG_PROJECT_NAME }).waitFor()
    await saveScreenshot(page, 'projects-list-tooltip.png')
    assert.doesNotMatch(await page.locator('.project-list').innerText(), /undefined|NaN|null/)
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('finds projects by keyword, by state and by customer, each from page 1', async () => {
    const { page, context } = await openSignedIn()
    await openList(page)
    await search(page, 'HT-2026-103')
    assert.deepEqual((await cells(listRows(page).first())).slice(0, 1), [LONG_PROJECT_NAME])
    assert.equal(await listRows(page).count(), 1)

    await search(page, '')
    await choose(page, page.locator('.project-list .toolbar .status'), '暂停')
    await listSettled(page)
    const states = await listRows(page).locator('td:nth-child(6)').allInnerTexts()
    assert.ok(states.length > 0 && states.every((state) => state.trim() === '暂停'), states.join())

    await choose(page, page.locator('.project-list .toolbar .customer'), '滨海物业管理有限公司')
    await listSettled(page)
    const customers = await listRows(page).locator('td:nth-child(2)').allInnerTexts()
    assert.ok(customers.every((name) => name.trim() === '滨海物业管理有限公司'), customers.join())
    assert.match(await pagerText(page), / 1 \/ /)

    await search(page, '没有这样的项目')
    await page.locator('.project-list .el-table__empty-text', { hasText: '暂无项目数据' }).waitFor()
    assert.equal(await pagerText(page), '共 0 条 ‹ 1 / 1 ›')
    await saveScreenshot(page, 'projects-list-empty.png')
    await context.close()
  })

  test('creates a project through the dialog, after its messages', async () => {
    const { page, context } = await openSignedIn()
    await openList(page)
    await page.getByRole('button', { name: '新建项目' }).click()
    const form = dialog(page, '新建项目')
    await form.waitFor()
    assert.equal(await field(form, '负责人').locator('input').inputValue(), 'admin')

    await form.getByRole('button', { name: '保存' }).click()
    await fieldError(form, '关联客户').filter({ hasText: '请选择关联客户' }).waitFor()
    await fieldError(form, '项目名称').filter({ hasText: '请输入项目名称' }).waitFor()
    // Nothing chosen yet reads as the picker's hint, not as a customer numbered 0.
    assert.equal(await field(form, '关联客户').locator('.el-select__placeholder').innerText(), '请选择关联客户')
    await saveScreenshot(page, 'project-create-messages.png')

    // The name is checked again on leaving it, before any save.
    await field(form, '项目名称').locator('input').fill('   ')
    await field(form, '项目名称').locator('input').press('Tab')
    await fieldError(form, '项目名称').filter({ hasText: '请输入项目名称' }).waitFor()

    await choose(page, field(form, '关联客户').locator('.el-select'), '南京紫金置业')
    await field(form, '项目名称').locator('input').fill('紫金山庄会所精装修')
    await field(form, '合同编号').locator('input').fill('HT-2026-900')
    await typeAmount(form, '合同金额', '88000.456')
    await pickDate(form, '签约日期', '2026-05-20')
    await choose(page, field(form, '项目状态').locator('.el-select'), '执行中')
    assert.equal(await field(form, '合同金额').locator('input').inputValue(), '88000.46')
    await page.locator('.el-select-dropdown:visible').waitFor({ state: 'hidden' })
    await saveScreenshot(page, 'project-create-filled.png')
    await form.getByRole('button', { name: '保存' }).click()
    await toast(page, '项目创建成功').waitFor()
    await form.waitFor({ state: 'hidden' })
    await listSettled(page)
    assert.deepEqual((await cells(listRows(page).first())).slice(0, 6), ['紫金山庄会所精装修', '南京紫金置业', '¥88,000.46', '¥0', '¥88,000.46', '执行中'])
    await context.close()
  })
})

describe('project detail', () => {
  test('a plan and two payments change paid and owed on the detail and in the list; owed stops at 0', async () => {
    const id = await adminProject({ customerId: (await seeded()).customers[1], projectName: '东站枢纽导视系统', contractAmount: 10000 })
    const { page, context, problems } = await openSignedIn()
    await openDetail(page, id)
    assert.deepEqual(await overview(page), { contract: '¥10,000', paid: '¥0', due: '¥10,000', caption: '回款进度 0%' })

    await page.getByRole('button', { name: '新增计划' }).click()
    const plan = dialog(page, '新增回款计划')
    await plan.getByRole('button', { name: '保存' }).click()
    await fieldError(plan, '计划回款日期').filter({ hasText: '请选择计划回款日期' }).waitFor()
    await fieldError(plan, '计划回款金额').filter({ hasText: '请输入计划回款金额' }).waitFor()
    await pickDate(plan, '计划回款日期', '2026-07-01')
    await typeAmount(plan, '计划回款金额', 6000)
    await plan.getByRole('button', { name: '保存' }).click()
    await toast(page, '回款计划已添加').waitFor()
    await detailSettled(page)
    assert.deepEqual(await cells(page.locator('.plans tbody tr').first()), ['2026-07-01', '¥6,000', '删除'])

    for (const [date, amount, remark] of [['2026-07-03', 6000, '首付款'], ['2026-08-10', 5000.5, '尾款（含追加）']]) {
      await page.getByRole('button', { name: '登记回款' }).click()
      const record = dialog(page, '登记回款')
      await pickDate(record, '实际回款日期', date)
      await typeAmount(record, '实际回款金额', amount)
      await field(record, '回款说明').locator('textarea').fill(remark)
      await record.getByRole('button', { name: '保存' }).click()
      await toast(page, '回款记录已登记').waitFor()
      await record.waitFor({ state: 'hidden' })
      await detailSettled(page)
      if (amount === 6000) {
        assert.deepEqual(await overview(page), { contract: '¥10,000', paid: '¥6,000', due: '¥4,000', caption: '回款进度 60%' })
      }
    }
    assert.deepEqual(await overview(page), { contract: '¥10,000', paid: '¥11,000.5', due: '¥0', caption: '回款进度 100%' })
    assert.deepEqual(await cells(page.locator('.records tbody tr').first()), ['2026-08-10', '¥5,000.5', '尾款（含追加）', '删除'])
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'project-detail.png')

    await openList(page)
    await search(page, '东站枢纽导视')
    const row = listRow(page, '东站枢纽导视系统')
    assert.deepEqual((await cells(row)).slice(2, 5), ['¥10,000', '¥11,000.5', '¥0'])
    assert.equal(await row.locator('td:nth-child(5) .text-muted').count(), 1)
    assert.equal(await row.locator('.progress-bar-inner').evaluate((bar) => bar.style.width), '100%')

    // Taking the second payment away brings the debt back.
    await openDetail(page, id)
    await page.locator('.records tbody tr').first().getByText('删除').click()
    assert.equal(await confirm(page, '提示'), '确定删除该回款记录吗？')
    await toast(page, '已删除').waitFor()
    await detailSettled(page)
    assert.deepEqual(await overview(page), { contract: '¥10,000', paid: '¥6,000', due: '¥4,000', caption: '回款进度 60%' })
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('adds a progress note with a picked file and deletes it', async () => {
    const id = await adminProject({ customerId: (await seeded()).customers[2], projectName: '高新产业园消防维保', contractAmount: 36000 })
    const { page, context } = await openSignedIn()
    await openDetail(page, id)
    await page.locator('.logs .el-table__empty-text', { hasText: '暂无项目日志' }).waitFor()

    await page.getByRole('button', { name: '新增日志' }).click()
    const note = dialog(page, '新增项目日志')
    const content = field(note, '记录内容').locator('textarea')
    await content.fill('  ')
    await content.press('Tab')
    await fieldError(note, '记录内容').filter({ hasText: '请输入记录内容' }).waitFor()

    const photo = '/home/xiaowang/现场照片/消防泵房巡检.jpg'
    await queueDialogAnswers(session.host, [photo])
    await note.getByRole('button', { name: '选择文件' }).click()
    await note.page().waitForFunction((path) => [...document.querySelectorAll('.el-dialog input[readonly]')].some((i) => i.value === path), photo)
    const asked = await askedDialogs(session.host)
    assert.deepEqual(asked.at(-1), { operation: 'SelectFile', title: '选择日志附件', defaultDir: '', defaultName: '', filters: [{ pattern: '*.*', name: '所有文件 (*.*)' }] })

    await content.fill('完成消防泵房季度巡检，更换两处喷淋头，系统压力正常。')
    await content.press('Tab')
    await fieldError(note, '记录内容').waitFor({ state: 'detached' })
    await saveScreenshot(page, 'project-log-dialog.png')
    await note.getByRole('button', { name: '保存' }).click()
    await toast(page, '项目日志已保存').waitFor()
    await detailSettled(page)
    const entry = page.locator('.logs tbody tr').first()
    const [time, text, author] = await cells(entry)
    assert.match(time, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/)
    assert.deepEqual([text, author], ['完成消防泵房季度巡检，更换两处喷淋头，系统压力正常。', 'admin'])
    const stored = await session.host.call('GetProjectDetail', id)
    assert.equal(stored.logs[0].attachmentPath, photo)

    await entry.getByText('删除').click()
    assert.equal(await confirm(page, '提示'), '确定删除该日志吗？')
    await toast(page, '已删除').waitFor()
    await page.locator('.logs .el-table__empty-text', { hasText: '暂无项目日志' }).waitFor()
    await context.close()
  })

  test('edits a project: name, state and amount', async () => {
    const id = await adminProject({ customerId: (await seeded()).customers[3], projectName: '西湖文化馆灯光', contractAmount: 52000, status: '洽谈中' })
    const { page, context } = await openSignedIn()
    await openDetail(page, id)
    await page.getByRole('button', { name: '编辑项目' }).click()
    const form = dialog(page, '编辑项目')
    assert.equal(await field(form, '项目名称').locator('input').inputValue(), '西湖文化馆灯光')
    assert.equal(await form.locator('.el-form-item__label', { hasText: '负责人' }).count(), 0)
    await field(form, '项目名称').locator('input').fill('西湖文化馆灯光及音响')
    await typeAmount(form, '合同金额', 61500)
    await choose(page, field(form, '项目状态').locator('.el-select'), '已完工')
    await form.getByRole('button', { name: '保存' }).click()
    await toast(page, '项目已更新').waitFor()
    await detailSettled(page)
    assert.equal(await page.locator('.project-detail .header .title').innerText(), '西湖文化馆灯光及音响')
    assert.equal((await page.locator('.project-detail .header .el-tag--success').innerText()).trim(), '已完工')
    assert.equal((await overview(page)).contract, '¥61,500')
    const stored = await session.host.call('GetProjectDetail', id)
    assert.equal(stored.project.ownerName, 'admin')
    await context.close()
  })
})

describe('roles', () => {
  test('a staff member sees only his own projects and voids one, which stays reachable by its address', async () => {
    const { page, context, problems } = await openSignedIn(STAFF.username, STAFF.password)
    await openList(page)
    assert.equal(await pagerText(page), '共 4 条 ‹ 1 / 1 ›')
    const names = (await listRows(page).locator('td:first-child').allInnerTexts()).map((name) => name.trim())
    assert.deepEqual(names, ['青田别墅智能家居', '缙云展厅灯光', '丽水门店装修', '丽水仓库货架安装'])
    assert.deepEqual(await listRows(page).locator('.remove-link').allInnerTexts(), ['作废', '作废', '作废', '作废'])
    await saveScreenshot(page, 'projects-list-staff.png')

    await listRow(page, '缙云展厅灯光').locator('.remove-link').click()
    assert.equal(await confirm(page, '确认作废'), '作废后该项目将不再显示在列表中（数据保留），确定继续吗？')
    await toast(page, '项目已作废').waitFor()
    await listSettled(page)
    assert.equal(await listRow(page, '缙云展厅灯光').count(), 0)
    assert.equal(await pagerText(page), '共 3 条 ‹ 1 / 1 ›')

    const voided = ledger.staffProjectIds[2]
    await openDetail(page, voided)
    assert.equal(await page.locator('.project-detail .header .title').innerText(), '缙云展厅灯光')
    await page.locator('.project-detail .header .el-tag--danger', { hasText: '已作废' }).waitFor()
    assert.equal((await page.getByRole('button', { name: '作废' }).count()), 1)
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'project-detail-voided.png')

    // Someone else's project: the refusal in place of the screen, with the way back to the list.
    await openDetail(page, ledger.adminProjectIds[0])
    const refusal = page.locator('.detail-refusal')
    await refusal.waitFor()
    assert.equal((await refusal.locator('.el-result__title').innerText()).trim(), '没有操作权限')
    assert.equal(await page.locator('.project-detail').count(), 0)
    await saveScreenshot(page, 'project-detail-refused.png')
    await refusal.getByRole('button', { name: '返回项目列表' }).click()
    await waitForRoute(page, '/projects')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('an administrator deletes a project for good from its detail', async () => {
    const id = await adminProject({ customerId: (await seeded()).customers[4], projectName: '临港物流园临时围挡', contractAmount: 7000 }, [['2026-04-01', 3000]])
    const { page, context } = await openSignedIn()
    await openDetail(page, id)
    await page.locator('.project-detail .header').getByRole('button', { name: '删除' }).click()
    assert.equal(await confirm(page, '确认删除'), '删除后项目的回款计划、回款记录、日志与附件数据将被永久清除，确定继续吗？')
    await toast(page, '项目已删除').waitFor()
    await waitForRoute(page, '/projects')
    await listSettled(page)
    assert.equal(await listRow(page, '临港物流园临时围挡').count(), 0)
    await assert.rejects(session.host.call('GetProjectDetail', id), /记录不存在/)
    await context.close()
  })
})

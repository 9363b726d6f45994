// The team server in Chromium: the administrator and two staff members, each in a browser context
// of their own, signed in at once on one ledger over TLS. The administrator first trades the
// initial password for an own one; staff records appear for the administrator and never for the
// other staff member; files go up through the browser's file input and come down as downloads (an
// attachment, a workbook to import, a backup package to restore; the attachment, both exports, the
// import template and the backup); a restore signs everybody out, and so does disabling an account
// for its own sessions.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { readFile, writeFile } from 'node:fs/promises'
import { after, before, describe, test } from 'node:test'
import { launchBrowser, saveScreenshot, VIEWPORT } from './support/browser.js'
import { startServer } from './support/server.js'
import { readWorkbook, scratchFolder, writeWorkbook } from './support/workbooks.js'
import { LONG_CUSTOMER_NAME, LONG_PROJECT_NAME } from './support/projectLedger.js'
import { ADMIN_PASSWORD, signIn, typeAddress, waitForRoute } from './support/screens.js'

const ADMIN = { username: 'admin', password: '墨衡-团队-2026春' }
const STAFF = [
  { username: '王晓明', password: 'wangXm-2026' },
  { username: '李思远', password: 'liSy-2026!' },
]
const CUSTOMERS = {
  [ADMIN.username]: ['总部直管客户：杭州城投置业有限公司'],
  [STAFF[0].username]: [LONG_CUSTOMER_NAME, '宁波港口机械厂'],
  [STAFF[1].username]: ['苏州工业园区市政公司', '合肥新城开发有限公司（二期扩建项目部）'],
}
const INSTALLATION = { backupPassphrase: '团队服务器-自己的备份密码-e2e' }

let server
let browser
let files
const people = {}

before(async () => {
  server = await startServer({ installation: INSTALLATION })
  browser = await launchBrowser()
  files = await scratchFolder('zvr_team_files_')
})
after(async () => {
  await browser?.close()
  await server?.stop()
  await files?.remove()
})

/** A browser context of its own, as another person's browser: no cookie is shared. */
async function openBrowser() {
  const context = await browser.newContext({
    viewport: VIEWPORT,
    locale: 'zh-CN',
    // The certificate is the one the server made itself at its first start.
    ignoreHTTPSErrors: true,
    acceptDownloads: true,
  })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  await page.goto(server.url)
  await signIn.username(page).waitFor()
  return { context, page, problems }
}

/** Calls an operation through the page's own bridge, as the screens do; answers or throws its text. */
const callFrom = (page, name, ...args) =>
  page.evaluate(([op, list]) => window.go.service.Service[op](...list), [name, args])

async function signInThroughScreen(page, username, password) {
  await signIn.username(page).fill(username)
  await signIn.password(page).fill(password)
  await signIn.button(page).click()
}

/** A toast that is showing, not one of the same text still fading out. */
const toast = (page, text) => page.locator('.el-message:not(.el-message-fade-leave-active)').filter({ hasText: text })
const forcedDialog = (page) => page.locator('.forced-password-dialog')
const customerNames = async (page) => {
  await typeAddress(page, '/customers')
  await waitForRoute(page, '/customers')
  await page.locator('.customer-list .el-table__body-wrapper').waitFor()
  await page.waitForFunction(() => !document.querySelector('.customer-list .el-loading-mask:not([style*="display: none"])'))
  return (await page.locator('.customer-list a.name-link').allTextContents()).map((name) => name.trim()).sort()
}
const sorted = (names) => [...names].sort()

/** Starts the download that `click()` causes and answers its suggested name and its bytes. */
async function download(page, click) {
  const [started] = await Promise.all([page.waitForEvent('download'), click()])
  const target = files.file(`${Date.now()}_${started.suggestedFilename()}`)
  await started.saveAs(target)
  return { name: started.suggestedFilename(), file: target, bytes: await readFile(target) }
}

/** Answers the browser's file input, opened by `click()`, with the file. */
async function upload(page, click, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), click()])
  await chooser.setFiles(file)
}

describe('team server: several people in their own browsers on one ledger', () => {
  test('the sign-in screen comes over TLS only', async () => {
    people.admin = await openBrowser()
    const { page } = people.admin
    assert.equal(new URL(page.url()).protocol, 'https:')
    await saveScreenshot(page, 'team-sign-in.png')
  })

  test('the administrator must trade the initial password for an own one before anything else', async () => {
    const { page } = people.admin
    await signInThroughScreen(page, 'admin', ADMIN_PASSWORD)
    await forcedDialog(page).waitFor()
    assert.equal(await forcedDialog(page).locator('.el-dialog__title').innerText(), '修改初始密码')
    assert.match(await forcedDialog(page).locator('.reason').innerText(), /初始密码/)
    // Open, done moving, with the cursor in the old password.
    await page.waitForFunction(
      () => !document.querySelector('[class*="-enter-active"]') && document.activeElement?.placeholder === '请输入原密码',
    )
    await saveScreenshot(page, 'team-forced-password-change.png')

    // Neither Esc nor a click beside it closes it, and the back end answers nothing else meanwhile.
    await page.keyboard.press('Escape')
    await page.mouse.click(10, 10)
    assert.equal(await forcedDialog(page).isVisible(), true)
    await assert.rejects(callFrom(page, 'GetDashboard'), /请先修改初始密码/)
    assert.equal(new URL(page.url()).hash, '#/login')

    await forcedDialog(page).getByPlaceholder('请输入原密码').fill(ADMIN_PASSWORD)
    await forcedDialog(page).getByPlaceholder('请输入新密码（至少6位）').fill(ADMIN.password)
    await forcedDialog(page).getByPlaceholder('请再次输入新密码').fill(ADMIN.password)
    await forcedDialog(page).getByRole('button', { name: '保存密码' }).click()
    await waitForRoute(page, '/dashboard')
    await toast(page, '密码修改成功').waitFor()
    await forcedDialog(page).waitFor({ state: 'hidden' })
  })

  test('two staff members sign in beside the administrator and each enters customers', async () => {
    for (const { username, password } of STAFF) await callFrom(people.admin.page, 'CreateUser', username, password, 'staff')
    const staffBrowsers = await Promise.all(STAFF.map(() => openBrowser()))
    await Promise.all(
      STAFF.map(async ({ username, password }, i) => {
        people[username] = staffBrowsers[i]
        const { page } = staffBrowsers[i]
        await signInThroughScreen(page, username, password)
        await waitForRoute(page, '/dashboard')
      }),
    )
    // Everyone at once, each as himself.
    await Promise.all(
      Object.entries(CUSTOMERS).map(async ([username, names]) => {
        const page = people[username === ADMIN.username ? 'admin' : username].page
        for (const name of names) await callFrom(page, 'SaveCustomer', { id: 0, name, type: '工程客户', level: 'B' })
      }),
    )
  })

  test('the administrator sees everybody\'s customers; each staff member only his own', async () => {
    assert.deepEqual(await customerNames(people.admin.page), sorted(Object.values(CUSTOMERS).flat()))
    for (const { username } of STAFF) {
      assert.deepEqual(await customerNames(people[username].page), sorted(CUSTOMERS[username]), username)
    }
    const [first, second] = STAFF.map(({ username }) => people[username].page)
    const [ownId] = (await callFrom(first, 'ListCustomers', { keyword: '', type: '', level: '', page: 1, pageSize: 50 })).list.map(
      (customer) => customer.id,
    )
    await assert.rejects(callFrom(second, 'GetCustomer', ownId), /没有操作权限/)
    await saveScreenshot(people.admin.page, 'team-admin-customers.png')
  })

  test('an attachment goes up through the file input and comes down as a download, byte for byte', async () => {
    const { page } = people[STAFF[0].username]
    const [customer] = (await callFrom(page, 'ListCustomers', { keyword: '宁波', type: '', level: '', page: 1, pageSize: 10 })).list
    const projectId = await callFrom(page, 'SaveProject', {
      id: 0,
      customerId: customer.id,
      projectName: LONG_PROJECT_NAME,
      contractNo: 'HT-2026-088',
      contractAmount: 1280000,
      signDate: '2026-03-01',
      status: '执行中',
      remark: '',
    })
    const drawing = { file: files.file('幕墙节点深化设计图（终版）.dwg'), bytes: randomBytes(300 * 1024 + 17) }
    await writeFile(drawing.file, drawing.bytes)

    await typeAddress(page, `/projects/${projectId}`)
    await waitForRoute(page, `/projects/${projectId}`)
    const panel = page.locator('.project-detail .attachments')
    await panel.locator('.el-table__empty-text', { hasText: '暂无附件' }).waitFor()
    await upload(page, () => panel.getByRole('button', { name: '上传附件' }).click(), drawing.file)
    await toast(page, '附件「幕墙节点深化设计图（终版）.dwg」上传成功').waitFor()
    const row = panel.locator('.el-table__body-wrapper tbody tr').filter({ hasText: '幕墙节点深化设计图（终版）.dwg' })
    await row.waitFor()
    // A browser has no file manager: the row offers the download and the delete only.
    assert.deepEqual(
      (await row.locator('button').allInnerTexts()).map((text) => text.trim()),
      ['下载', '删除'],
    )
    assert.equal((await row.locator('td').nth(1).innerText()).trim(), '300.0 KB')

    // A few more, so the picture shows a panel in use.
    for (const name of ['现场照片_东立面_0312.jpg', '二期施工组织设计（报审版）.pdf', '验收记录.xlsx']) {
      const file = files.file(name)
      await writeFile(file, randomBytes(2048))
      await upload(page, () => panel.getByRole('button', { name: '上传附件' }).click(), file)
      await toast(page, `附件「${name}」上传成功`).waitFor()
    }
    await panel.locator('.el-table__body-wrapper tbody tr').nth(3).waitFor()
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'team-attachments.png')

    // A log entry's attachment is a place typed in: a browser's upload would not be kept there.
    await page.getByRole('button', { name: '新增日志' }).click()
    const logDialog = page.locator('.el-dialog:visible').filter({ hasText: '新增项目日志' })
    await logDialog.waitFor()
    const place = logDialog.getByPlaceholder('可填写文件的存放位置（文件本身不会上传）')
    assert.equal(await place.getAttribute('readonly'), null)
    assert.equal(await logDialog.getByRole('button', { name: '选择文件' }).count(), 0)
    await logDialog.locator('textarea').fill('东立面幕墙龙骨安装完成，现场照片见共享盘')
    await place.fill('\\\\nas\\工程部\\滨江\\0312')
    await page.waitForFunction(() => !document.querySelector('[class*="-enter-active"]'))
    await saveScreenshot(page, 'team-log-dialog.png')
    await logDialog.getByRole('button', { name: '保存' }).click()
    await toast(page, '项目日志已保存').waitFor()
    const [entry] = (await callFrom(page, 'GetProjectDetail', projectId)).logs
    assert.equal(entry.attachmentPath, '\\\\nas\\工程部\\滨江\\0312')

    const copy = await download(page, () => row.getByRole('button', { name: '下载' }).click())
    assert.equal(copy.name, '幕墙节点深化设计图（终版）.dwg')
    assert.ok(copy.bytes.equals(drawing.bytes), 'the downloaded copy differs from the uploaded file')

    // The other staff member cannot reach the project or its file.
    await assert.rejects(callFrom(people[STAFF[1].username].page, 'GetProjectDetail', projectId), /没有操作权限/)
  })

  test('each export comes down as a workbook of what its reader may see', async () => {
    const exportFrom = async (page, button) => {
      await typeAddress(page, '/tools')
      await waitForRoute(page, '/tools')
      return download(page, () => page.getByRole('button', { name: button }).click())
    }
    const second = people[STAFF[1].username].page
    const customers = await exportFrom(second, '导出客户清单')
    assert.match(customers.name, /^客户清单_\d+\.xlsx$/)
    const [customerSheet] = await readWorkbook(customers.file)
    assert.deepEqual(sorted(customerSheet.rows.slice(1).map((cells) => cells[0])), sorted(CUSTOMERS[STAFF[1].username]))

    const summary = await exportFrom(people.admin.page, '导出汇总 Excel')
    assert.match(summary.name, /^项目回款汇总_\d+\.xlsx$/)
    const [summarySheet] = await readWorkbook(summary.file)
    assert.ok(summarySheet.rows.some((cells) => cells.includes(LONG_PROJECT_NAME)), 'the staff project is in the summary')
  })

  test('the import template comes down, and a filled workbook goes up and is imported as the uploader\'s', async () => {
    const { page } = people[STAFF[1].username]
    await typeAddress(page, '/tools')
    await waitForRoute(page, '/tools')
    await page.getByRole('button', { name: '导入客户' }).click()
    const dialog = page.locator('.customer-import-dialog')
    await dialog.waitFor()
    const template = await download(page, () => dialog.getByRole('button', { name: '下载导入模板' }).click())
    assert.equal(template.name, '客户导入模板.xlsx')
    const [templateSheet] = await readWorkbook(template.file)
    const header = templateSheet.rows[0]
    assert.equal(header[0], '客户名称')

    const imported = '无锡太湖新城智能科技有限公司（团队导入）'
    const row = header.map((title) => ({ 客户名称: imported, 客户类型: '工程客户', 联系人: '周工', 客户等级: 'A' })[title] ?? null)
    const workbook = await writeWorkbook(files.file('团队客户清单.xlsx'), [{ title: 'Sheet1', rows: [header, row] }])
    await dialog.getByRole('button', { name: '下一步' }).click()
    await upload(page, () => dialog.getByRole('button', { name: '上传 Excel 文件' }).click(), workbook)
    await dialog.locator('.chosen-file', { hasText: '已上传 Excel 文件' }).waitFor()
    await saveScreenshot(page, 'team-import-uploaded.png')
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await dialog.locator('.el-result__subtitle', { hasText: '共 1 行，成功 1 行，失败 0 行' }).waitFor()
    await dialog.getByRole('button', { name: '完成' }).click()
    CUSTOMERS[STAFF[1].username].push(imported)
    assert.deepEqual(await customerNames(page), sorted(CUSTOMERS[STAFF[1].username]))
    assert.deepEqual(await customerNames(people[STAFF[0].username].page), sorted(CUSTOMERS[STAFF[0].username]))
  })

  test('a backup comes down; its upload restores it and signs everybody out', async () => {
    const { page } = people.admin
    await typeAddress(page, '/tools')
    await waitForRoute(page, '/tools')
    const card = page.locator('.backup-card')
    // The automatic backup's folder is one on the server, typed in: there is no folder dialog.
    const autoFolder = page.locator('.auto-backup-card .folder input')
    assert.equal(await autoFolder.getAttribute('readonly'), null)
    assert.equal(await page.locator('.auto-backup-card').getByRole('button', { name: '选择目录' }).count(), 0)
    await autoFolder.fill('/srv/墨衡簿/自动备份')
    await autoFolder.blur()
    await page.locator('.main-area').evaluate((area) => area.scrollTo(0, 0))
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'team-tools.png')
    const backup = await download(page, () => card.getByRole('button', { name: '立即备份' }).click())
    assert.match(backup.name, /\.zip$/)
    await toast(page, `备份完成，开始下载：${backup.name}`).waitFor()

    // Written after the backup, so the restore takes it away again.
    const first = people[STAFF[0].username].page
    await callFrom(first, 'SaveCustomer', { id: 0, name: '备份之后才录入的客户', type: '潜在客户', level: 'C' })

    await upload(page, () => card.getByRole('button', { name: '上传备份包恢复' }).click(), backup.file)
    const box = page.locator('.el-message-box:visible')
    await box.locator('.el-message-box__message', { hasText: '覆盖服务器上的全部数据' }).waitFor()
    await box.getByRole('button', { name: '确定覆盖恢复' }).click()
    await toast(page, '数据恢复成功，请重新登录').waitFor()
    await waitForRoute(page, '/login')

    // The staff sessions ended with the restore: the next screen they open calls, is told nobody is
    // signed in, and gives way to the sign-in.
    for (const { username } of STAFF) {
      const staffPage = people[username].page
      await assert.rejects(callFrom(staffPage, 'GetDashboard'), /尚未登录/)
      await typeAddress(staffPage, '/projects')
      await waitForRoute(staffPage, '/login')
      await signIn.password(staffPage).waitFor()
    }

    await signInThroughScreen(first, STAFF[0].username, STAFF[0].password)
    await waitForRoute(first, '/dashboard')
    assert.deepEqual(await customerNames(first), sorted(CUSTOMERS[STAFF[0].username]))
  })

  test('disabling an account ends its session at once: its next screen is the sign-in', async () => {
    const { page } = people.admin
    const staffPage = people[STAFF[0].username].page
    await signInThroughScreen(page, ADMIN.username, ADMIN.password)
    await waitForRoute(page, '/dashboard')
    await typeAddress(page, '/tools')
    await waitForRoute(page, '/tools')
    const account = page.locator('.account-card tbody tr').filter({ hasText: STAFF[0].username })
    await account.getByRole('button', { name: '禁用' }).click()
    const box = page.locator('.el-message-box:visible')
    await box.locator('.el-message-box__message', { hasText: `确定禁用账号「${STAFF[0].username}」吗？` }).waitFor()
    await box.getByRole('button', { name: '确定' }).click()
    await toast(page, '账号已禁用').waitFor()

    await typeAddress(staffPage, '/projects')
    await waitForRoute(staffPage, '/login')
    await signInThroughScreen(staffPage, STAFF[0].username, STAFF[0].password)
    await toast(staffPage, '该账号已被禁用，请联系管理员').waitFor()
    // The other staff member, signed in again, works on.
    const second = people[STAFF[1].username].page
    await signInThroughScreen(second, STAFF[1].username, STAFF[1].password)
    await waitForRoute(second, '/dashboard')
    assert.deepEqual(await customerNames(second), sorted(CUSTOMERS[STAFF[1].username]))
  })

  test('no page had a script error', () => {
    for (const [who, { problems }] of Object.entries(people)) assert.deepEqual(problems, [], who)
  })
})

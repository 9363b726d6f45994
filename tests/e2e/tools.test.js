// The tools screen against the real browser host and service: a backup into a folder picked in the
// (scripted) native dialog, a restore that asks first and signs out after, the accounts an
// administrator manages and the change of one's own password; the warning while packages are sealed
// with the built-in pass phrase, and its absence once installation.json sets one.
import assert from 'node:assert/strict'
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { startHost } from './support/host.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, signIn, toast, typeAddress, waitForRoute } from './support/screens.js'
import { STAFF_PASSWORD, addCustomers, asAdmin, asStaff, sampleCustomer, scriptDialogs, signInAs } from './support/ledger.js'
import { dialogAskedBy } from './support/dialogs.js'

const session = hostAndBrowser()

const card = (page, title) =>
  page.locator('.tools-view .zvr-card').filter({ has: page.locator('.zvr-card-title', { hasText: title }) })
const tile = (page, title) => page.locator('.tools-view .tool-card').filter({ has: page.locator('.tool-title', { hasText: title }) })
const passphraseNotice = (page) => card(page, '数据备份与恢复').locator('.el-alert')
const PASSPHRASE_TITLE = '备份包正在使用内置密码加密：任何装有本软件的人都能打开。'
const PASSPHRASE_ADVICE = '请在数据目录（见“关于”页）的 installation.json 中设置 backupPassphrase 为您自己的密码，然后重新启动程序。'
const accountRows = (page) => card(page, '账号管理').locator('.el-table__body-wrapper tbody tr')
const accountRow = (page, username) =>
  accountRows(page).filter({ has: page.locator('td:first-child .cell', { hasText: new RegExp(`^${username}$`) }) })
// A cell's texts joined by one blank: the two action buttons of a row, for instance.
const rowCells = async (row) => (await row.locator('td').allInnerTexts()).map((text) => text.trim().replace(/\s+/g, ' '))
const dialogNamed = (page, title) =>
  page.locator('.el-dialog:visible').filter({ has: page.locator('.el-dialog__title', { hasText: title }) })
const messageBox = (page) => page.locator('.el-message-box:visible')
const fieldError = (scope, label) =>
  scope
    .locator('.el-form-item')
    .filter({ has: scope.page().locator('.el-form-item__label', { hasText: new RegExp(`^${label}$`) }) })
    .locator('.el-form-item__error')

async function openTools(username = 'admin', password = ADMIN_PASSWORD) {
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAs(opened.page, username, password)
  await typeAddress(opened.page, '/tools')
  await waitForRoute(opened.page, '/tools')
  await opened.page.locator('.tools-view').waitFor()
  return opened
}

/** Takes the picture once nothing is still sliding or fading in or out. */
async function settledPicture(page, name) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
  )
  await saveScreenshot(page, name)
}

/** Takes the picture once no table is loading and no toast covers the screen. */
async function picture(page, name) {
  await page.waitForFunction(() => ![...document.querySelectorAll('.el-loading-mask')].some((m) => m.offsetParent))
  await page.waitForFunction(() => document.querySelector('.el-message') === null, null, { timeout: 10_000 })
  await settledPicture(page, name)
}

async function customerNames(host) {
  const query = { keyword: '', type: '', level: '', page: 1, pageSize: 100 }
  return (await host.call('ListCustomers', query)).list.map((customer) => customer.name)
}

// Accounts of a small firm, one with a name long enough to test its column, and a customer file.
const STAFF = ['wangxiaoming', 'lina_caiwu', 'zhao.jianguo', 'chenjing2024', '项目部_周工程师']

let outDir
// Run from the outer group's own hook: the file's hooks do not wait for the session's.
async function seed() {
  outDir = await mkdtemp(path.join(tmpdir(), 'zvr_e2e_backup_'))
  const { host } = session
  for (const name of STAFF) await asStaff(host, name)
  await asAdmin(host)
  await addCustomers(host, Array.from({ length: 8 }, (_, i) => sampleCustomer(i)))
}

describe('tools screen', () => {
  before(seed)
  after(() => rm(outDir, { recursive: true, force: true }))

  test('a staff user sees both backup buttons off with the note, no account card, and no account list is asked for', async () => {
    const { page, context, bridgeCalls, problems } = await openTools(STAFF[0], STAFF_PASSWORD)
    for (const title of ['数据备份', '数据恢复']) {
      assert.ok(await tile(page, title).locator('button').isDisabled(), `${title} is off`)
      assert.equal((await tile(page, title).locator('.tool-tip').innerText()).trim(), '仅管理员可执行')
    }
    await card(page, '修改密码').waitFor()
    assert.equal(await card(page, '账号管理').count(), 0)
    assert.ok(!bridgeCalls.includes('ListUsers'), `calls: ${bridgeCalls}`)
    assert.ok(!bridgeCalls.includes('GetBackupStatus'), `calls: ${bridgeCalls}`)
    assert.equal(await passphraseNotice(page).count(), 0)
    await picture(page, 'tools-staff.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the administrator sees every account with its role, state and creation time', async () => {
    const { page, context, problems } = await openTools()
    await accountRows(page).nth(STAFF.length).waitFor()
    const [username, role, state, created, actions] = await rowCells(accountRow(page, 'admin'))
    assert.deepEqual([username, role, state, actions], ['admin', '管理员', '启用', '重置密码 禁用'])
    assert.match(created, /^\d{4}-\d\d-\d\d \d\d:\d\d$/)
    assert.equal(await accountRow(page, 'admin').locator('.el-tag--primary', { hasText: '管理员' }).count(), 1)
    assert.deepEqual((await rowCells(accountRow(page, STAFF[1]))).slice(0, 3), [STAFF[1], '普通员工', '启用'])
    assert.equal(await tile(page, '数据备份').locator('.tool-tip').count(), 0)
    // A fresh data directory has no installation.json: packages are sealed with the built-in phrase.
    await passphraseNotice(page).waitFor()
    assert.equal((await passphraseNotice(page).locator('.el-alert__title').innerText()).trim(), PASSPHRASE_TITLE)
    assert.equal((await passphraseNotice(page).locator('.el-alert__description').innerText()).trim(), PASSPHRASE_ADVICE)
    await picture(page, 'tools-admin.png')
    await page.locator('.main-area').evaluate((area) => area.scrollTo(0, area.scrollHeight))
    await picture(page, 'tools-admin-bottom.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('no pass phrase warning once installation.json sets the installation\'s own', async () => {
    const dataDir = await mkdtemp(path.join(tmpdir(), 'zvr_e2e_own_phrase_'))
    let host
    try {
      await writeFile(path.join(dataDir, 'installation.json'), JSON.stringify({ backupPassphrase: '我们公司自己的备份口令' }))
      host = await startHost({ dataDir })
      const { page, context, problems } = await openPage(session.browser)
      const answered = page.waitForResponse((response) => response.url().endsWith('/bridge/GetBackupStatus'))
      await page.goto(host.url)
      await signInAs(page, 'admin', ADMIN_PASSWORD)
      await typeAddress(page, '/tools')
      await tile(page, '数据备份').waitFor()
      assert.deepEqual(await (await answered).json(), { result: { builtInPassphrase: false } })
      // Give a notice that should not come the time to appear.
      await page.waitForTimeout(200)
      assert.equal(await passphraseNotice(page).count(), 0)
      await picture(page, 'tools-admin-own-phrase.png')
      assert.deepEqual(problems, [])
      await context.close()
    } finally {
      await host?.stop()
      await rm(dataDir, { recursive: true, force: true })
    }
  })

  describe('backup and restore', () => {
    let packagePath

    test('a cancelled folder choice sends nothing; a folder picked gets an encrypted package', async () => {
      const { host } = session
      const { page, context, bridgeCalls, problems } = await openTools()
      const backUp = tile(page, '数据备份').getByRole('button', { name: '立即备份' })

      await scriptDialogs(host, [''])
      assert.deepEqual(await dialogAskedBy(host, () => backUp.click()), {
        operation: 'SelectDirectory',
        title: '选择备份输出目录',
        defaultDir: '',
        defaultName: '',
        filters: [],
      })
      // Give a call that should not come the time to arrive.
      await page.waitForTimeout(200)
      assert.ok(!bridgeCalls.includes('CreateBackup'))
      assert.equal(await page.locator('.el-message', { hasText: '备份' }).count(), 0)

      const folder = path.join(outDir, '备份 2026')
      await scriptDialogs(host, [folder])
      await backUp.click()
      const done = toast(page, '备份完成：')
      await done.waitFor()
      const files = await readdir(folder)
      assert.equal(files.length, 1)
      assert.match(files[0], /^velmora_backup_\d{8}-\d{6}\.zip$/)
      packagePath = path.join(folder, files[0])
      assert.equal((await done.innerText()).trim(), `备份完成：${packagePath}`)
      const bytes = await readFile(packagePath)
      assert.equal(bytes.subarray(0, 8).toString('latin1'), 'ZVRBAK01')
      assert.equal(bridgeCalls.filter((name) => name === 'CreateBackup').length, 1)
      assert.deepEqual(problems, [])
      await context.close()
    })

    test('a file that is no package is refused with the service\'s text and the data stays', async () => {
      const { host } = session
      const plain = path.join(outDir, 'not-a-package.zip')
      await writeFile(plain, 'PK\u0003\u0004 just some bytes that are not a sealed package')
      const before = await customerNames(host)
      const { page, context } = await openTools()
      await scriptDialogs(host, [plain])
      await tile(page, '数据恢复').getByRole('button', { name: '选择备份包恢复' }).click()
      await messageBox(page).getByRole('button', { name: '确定覆盖恢复' }).click()
      await toast(page, '备份包格式不正确，请选择本软件导出的备份包').waitFor()
      assert.equal(new URL(page.url()).hash, '#/tools')
      assert.deepEqual(await customerNames(host), before)
      await context.close()
    })

    test('restoring asks first, then signs out, and the data is the package\'s', async () => {
      const { host } = session
      assert.ok(packagePath, 'the backup test made a package')
      // Written after the backup, so the restore must take them away again.
      await asAdmin(host)
      await addCustomers(host, [{ ...sampleCustomer(40), name: '备份之后才建的客户有限公司' }])
      await host.call('CreateUser', 'after_backup', STAFF_PASSWORD, 'staff')

      const { page, context, bridgeCalls, problems } = await openTools()
      const restore = tile(page, '数据恢复').getByRole('button', { name: '选择备份包恢复' })

      // Cancelling the box sends nothing.
      await scriptDialogs(host, [packagePath])
      const asked = await dialogAskedBy(host, () => restore.click())
      await messageBox(page).locator('.el-message-box__title', { hasText: '高危操作确认' }).waitFor()
      assert.deepEqual(asked, {
        operation: 'SelectFile',
        title: '选择备份包',
        defaultDir: '',
        defaultName: '',
        filters: [{ pattern: '*.zip', name: '备份包 (*.zip)' }],
      })
      assert.equal(
        (await messageBox(page).locator('.el-message-box__message').innerText()).trim(),
        '恢复操作会【覆盖当前本地全部数据】，包括客户、项目、回款记录与附件文件，且不可撤销。确定继续吗？',
      )
      await picture(page, 'tools-restore-confirm.png')
      await messageBox(page).getByRole('button', { name: '取消' }).click()
      await messageBox(page).waitFor({ state: 'detached' })
      assert.ok(!bridgeCalls.includes('RestoreBackup'))
      assert.ok((await customerNames(host)).includes('备份之后才建的客户有限公司'))

      await scriptDialogs(host, [packagePath])
      await restore.click()
      await messageBox(page).getByRole('button', { name: '确定覆盖恢复' }).click()
      await toast(page, '数据恢复成功，请重新登录').waitFor()
      await waitForRoute(page, '/login')
      await settledPicture(page, 'tools-after-restore.png')
      // Signed out on both sides: the page's store and the service.
      await assert.rejects(host.call('CurrentUserInfo'), /尚未登录/)
      await typeAddress(page, '/tools')
      await waitForRoute(page, '/login')

      await signInAs(page, 'admin', ADMIN_PASSWORD)
      await typeAddress(page, '/tools')
      await accountRows(page).nth(STAFF.length).waitFor()
      const usernames = (await accountRows(page).locator('td:first-child').allInnerTexts()).map((t) => t.trim())
      assert.deepEqual(usernames, ['admin', ...STAFF])
      const names = await customerNames(host)
      assert.equal(names.length, 8)
      assert.ok(!names.includes('备份之后才建的客户有限公司'))
      assert.deepEqual(problems, [])
      await context.close()
    })
  })

  describe('account management', () => {
    test('creating an account asks for the name first, then lists it as staff', async () => {
      const { page, context, bridgeCalls } = await openTools()
      await accountRows(page).first().waitFor()
      await card(page, '账号管理').getByRole('button', { name: '新增员工账号' }).click()
      const dialog = dialogNamed(page, '新增员工账号')
      await dialog.waitFor()
      assert.equal(await dialog.locator('.el-select').innerText(), '普通员工（仅可见本人数据）')

      await dialog.getByRole('button', { name: '创建' }).click()
      await fieldError(dialog, '账号').filter({ hasText: '请输入账号' }).waitFor()
      await fieldError(dialog, '初始密码').filter({ hasText: '请输入初始密码' }).waitFor()
      assert.ok(!bridgeCalls.includes('CreateUser'))
      await picture(page, 'tools-new-account-errors.png')

      // The service's own rule on length comes back as it is and the dialog stays.
      await dialog.getByPlaceholder('请输入登录账号').fill('xiaoqian_chuna')
      await dialog.getByPlaceholder('至少6位').fill('12345')
      await dialog.getByRole('button', { name: '创建' }).click()
      await toast(page, '密码长度不能少于6位').waitFor()
      assert.ok(await dialog.isVisible())

      await dialog.getByPlaceholder('至少6位').fill('Chuna#2026')
      await picture(page, 'tools-new-account.png')
      await dialog.getByRole('button', { name: '创建' }).click()
      await toast(page, '账号创建成功').waitFor()
      await dialog.waitFor({ state: 'hidden' })
      const row = accountRow(page, 'xiaoqian_chuna')
      await row.waitFor()
      assert.deepEqual((await rowCells(row)).slice(0, 3), ['xiaoqian_chuna', '普通员工', '启用'])
      await context.close()
    })

    test('disabling refuses the next sign-in, enabling allows it again, a reset sets a new password', async () => {
      const { host } = session
      const name = 'xiaoqian_chuna'
      const { page, context } = await openTools()
      const row = accountRow(page, name)
      await row.waitFor()

      await row.getByRole('button', { name: '禁用' }).click()
      await messageBox(page).locator('.el-message-box__message', { hasText: `确定禁用账号「${name}」吗？` }).waitFor()
      await messageBox(page).getByRole('button', { name: '确定' }).click()
      await toast(page, '账号已禁用').waitFor()
      await row.locator('.el-tag', { hasText: '禁用' }).waitFor()
      assert.deepEqual((await rowCells(row)).slice(2), ['禁用', (await rowCells(row))[3], '重置密码 启用'])
      await assert.rejects(host.call('Login', name, 'Chuna#2026'), /该账号已被禁用，请联系管理员/)
      await picture(page, 'tools-account-disabled.png')

      await row.getByRole('button', { name: '启用' }).click()
      await messageBox(page).locator('.el-message-box__message', { hasText: `确定启用账号「${name}」吗？` }).waitFor()
      await messageBox(page).getByRole('button', { name: '确定' }).click()
      await toast(page, '账号已启用').waitFor()
      await row.locator('.el-tag', { hasText: '启用' }).waitFor()

      // The own account cannot be switched off: the service's text is shown.
      await accountRow(page, 'admin').getByRole('button', { name: '禁用' }).click()
      await messageBox(page).getByRole('button', { name: '确定' }).click()
      await toast(page, '不能禁用当前登录的账号').waitFor()

      await row.getByRole('button', { name: '重置密码' }).click()
      const dialog = dialogNamed(page, '重置员工密码')
      await dialog.waitFor()
      assert.equal(await dialog.locator('.el-form-item', { hasText: '员工账号' }).locator('input').inputValue(), name)
      assert.ok(await dialog.locator('.el-form-item', { hasText: '员工账号' }).locator('input').isDisabled())
      await dialog.getByRole('button', { name: '重置' }).click()
      await fieldError(dialog, '新密码').filter({ hasText: '请输入新密码' }).waitFor()
      await dialog.getByPlaceholder('至少6位').fill('出纳新密码')
      await picture(page, 'tools-reset-password.png')
      await dialog.getByRole('button', { name: '重置' }).click()
      await toast(page, '密码已重置').waitFor()
      await dialog.waitFor({ state: 'hidden' })
      await context.close()

      // Checked after the page is done: a sign-in through the bridge changes who the page acts as.
      await assert.rejects(host.call('Login', name, 'Chuna#2026'), /账号或密码错误/)
      assert.equal((await host.call('Login', name, '出纳新密码')).username, name)
      await asAdmin(host)
    })
  })

  describe('own password', () => {
    test('differing new passwords are refused on the screen; a wrong old one by the service; then it changes', async () => {
      const user = STAFF[2]
      const { page, context, bridgeCalls } = await openTools(user, STAFF_PASSWORD)
      const form = card(page, '修改密码')
      const save = form.getByRole('button', { name: '保存密码' })

      await save.click()
      const rules = [
        ['原密码', '请输入原密码'],
        ['新密码', '请输入新密码'],
        ['确认新密码', '请再次输入新密码'],
      ]
      for (const [label, text] of rules) {
        await fieldError(form, label).filter({ hasText: text }).waitFor()
      }
      await picture(page, 'tools-password-errors.png')

      await form.getByPlaceholder('请输入原密码').fill(STAFF_PASSWORD)
      await form.getByPlaceholder('请输入新密码（至少6位）').fill('Zhao@2026')
      await form.getByPlaceholder('请再次输入新密码').fill('Zhao@2027')
      await save.click()
      await toast(page, '两次输入的新密码不一致').waitFor()
      assert.ok(!bridgeCalls.includes('ChangePassword'))

      await form.getByPlaceholder('请输入原密码').fill('not-my-password')
      await form.getByPlaceholder('请再次输入新密码').fill('Zhao@2026')
      await save.click()
      await toast(page, '原密码不正确').waitFor()
      assert.equal(await form.getByPlaceholder('请输入原密码').inputValue(), 'not-my-password')

      await form.getByPlaceholder('请输入原密码').fill(STAFF_PASSWORD)
      await save.click()
      await toast(page, '密码修改成功').waitFor()
      for (const placeholder of ['请输入原密码', '请输入新密码（至少6位）', '请再次输入新密码']) {
        assert.equal(await form.getByPlaceholder(placeholder).inputValue(), '')
      }
      // None of the "请输入…" texts comes back; one still fading out from earlier may take a moment.
      await form.locator('.el-form-item__error').first().waitFor({ state: 'detached', timeout: 5_000 })
      await context.close()

      // The next sign-in needs the new password.
      const again = await openPage(session.browser)
      await again.page.goto(session.host.url)
      await signIn.username(again.page).fill(user)
      await signIn.password(again.page).fill(STAFF_PASSWORD)
      await signIn.button(again.page).click()
      await toast(again.page, '账号或密码错误').waitFor()
      await signInAs(again.page, user, 'Zhao@2026')
      await again.context.close()
    })
  })
})

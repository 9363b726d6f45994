// The automatic backup against the real browser host and service: the settings saved on the tools
// screen with the folder from the (scripted) folder dialog, a package made by the next start of the
// host, listed with its state, and restored from the list; the home screen's warning once a run has
// failed, gone with the next success.
import assert from 'node:assert/strict'
import { mkdtemp, readdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { startHost } from './support/host.js'
import { launchBrowser, openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, toast, typeAddress, waitForRoute } from './support/screens.js'
import { addCustomers, asAdmin, sampleCustomer, scriptDialogs, signInAs } from './support/ledger.js'

const PACKAGE = /^velmora_auto_\d{8}_\d{6}\.zip$/
const card = (page) => page.locator('.tools-view .auto-backup-card')
const keptRows = (page) => card(page).locator('.kept .el-table__body-wrapper tbody tr')
const messageBox = (page) => page.locator('.el-message-box:visible')

async function customerNames(host) {
  const query = { keyword: '', type: '', level: '', page: 1, pageSize: 100 }
  return (await host.call('ListCustomers', query)).list.map((customer) => customer.name)
}

async function openTools(browser, host) {
  const opened = await openPage(browser)
  await opened.page.goto(host.url)
  await signInAs(opened.page, 'admin', ADMIN_PASSWORD)
  await typeAddress(opened.page, '/tools')
  await waitForRoute(opened.page, '/tools')
  await card(opened.page).waitFor()
  return opened
}

/** Takes the picture once nothing moves and no toast covers the screen. */
async function picture(page, name) {
  await page.waitForFunction(() => document.querySelector('.el-message') === null, null, { timeout: 10_000 })
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
  )
  await saveScreenshot(page, name)
}

/** Waits until the host's start-up run has ended, then answers the packages it lists. */
async function packagesAfterStart(host) {
  await asAdmin(host)
  for (let i = 0; i < 300; ++i) {
    if (!(await host.call('GetAutoBackupSettings')).running) break
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  return host.call('ListAutoBackups')
}

describe('automatic backup', () => {
  let browser
  let dataDir
  let scratch
  let host
  before(async () => {
    browser = await launchBrowser()
    dataDir = await mkdtemp(path.join(tmpdir(), 'zvr_e2e_auto_data_'))
    scratch = await mkdtemp(path.join(tmpdir(), 'zvr_e2e_auto_'))
  })
  after(async () => {
    await host?.stop()
    await browser?.close()
    await rm(dataDir, { recursive: true, force: true })
    await rm(scratch, { recursive: true, force: true })
  })

  test('settings saved, a package made at the next start, listed, and restored from the list', async () => {
    const folder = path.join(scratch, '移动硬盘', '墨衡簿自动备份')
    const { mkdir } = await import('node:fs/promises')
    await mkdir(folder, { recursive: true })
    host = await startHost({ dataDir })
    await asAdmin(host)
    await addCustomers(host, Array.from({ length: 12 }, (_, i) => sampleCustomer(i)))

    // First the card as a new ledger has it: off, and saying why.
    const first = await openTools(browser, host)
    const { page } = first
    assert.equal(
      (await card(page).locator('.el-alert__title').innerText()).trim(),
      '自动备份未开启：请先选择备份目录，再打开开关并保存。',
    )
    assert.ok(await card(page).locator('.el-switch').evaluate((s) => s.classList.contains('is-disabled')))
    await picture(page, 'tools-auto-backup-off.png')

    await scriptDialogs(host, [folder])
    await card(page).getByRole('button', { name: '选择目录' }).click()
    await page.waitForFunction(
      (want) => document.querySelector('.auto-backup-card .folder input')?.value === want,
      folder,
    )
    await card(page).locator('.el-switch').click()
    await card(page).getByRole('button', { name: '保存设置' }).click()
    await toast(page, '自动备份设置已保存')
    const saved = await host.call('GetAutoBackupSettings')
    assert.deepEqual([saved.enabled, saved.folder, saved.keepCount], [true, folder, 7])
    assert.equal(saved.warning, '自动备份尚未完成过：请到“系统工具”点击“立即备份”')
    assert.deepEqual(first.problems, [])
    await first.context.close()
    await host.stop()

    // The next start makes the day's package in the background.
    host = await startHost({ dataDir })
    const made = await packagesAfterStart(host)
    assert.equal(made.length, 1, JSON.stringify(made))
    assert.match(made[0].fileName, PACKAGE)
    assert.equal(made[0].verified, true)
    assert.deepEqual(await readdir(folder), [made[0].fileName])
    await host.call('SaveCustomer', { id: 0, name: '备份之后新增的客户' })
    assert.ok((await customerNames(host)).includes('备份之后新增的客户'))

    // Two more on demand, a second apart (the names carry the second), for a list of some length.
    for (let i = 0; i < 2; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 1100))
      await host.call('RunAutoBackup')
    }
    const second = await openTools(browser, host)
    await keptRows(second.page).nth(2).waitFor()
    const startRow = keptRows(second.page).filter({ hasText: made[0].fileName })
    const cells = (await startRow.locator('td').allInnerTexts()).map((t) => t.trim())
    assert.equal(cells[0], made[0].fileName)
    assert.equal(cells[3], '已校验')
    const last = (await card(second.page).locator('.last').innerText()).replace(/\s+/g, ' ')
    assert.match(last, /^上次自动备份： \d{4}-\d\d-\d\d \d\d:\d\d:\d\d · [\d.]+ KB · 已校验$/)
    assert.equal(
      (await card(second.page).locator('.el-alert__title').innerText()).trim(),
      '自动备份已开启：每天第一次启动程序时在后台备份到所选目录，保留最近 7 份。',
    )
    await card(second.page).evaluate((element) => element.scrollIntoView({ block: 'start' }))
    await picture(second.page, 'tools-auto-backup-kept.png')

    await startRow.getByRole('button', { name: '恢复' }).click()
    await messageBox(second.page).waitFor()
    assert.match(await messageBox(second.page).innerText(), /覆盖当前本地全部数据/)
    await messageBox(second.page).getByRole('button', { name: '确定覆盖恢复' }).click()
    await waitForRoute(second.page, '/login')
    await asAdmin(host)
    const names = await customerNames(host)
    assert.ok(!names.includes('备份之后新增的客户'), 'the restore brought back the ledger as it was backed up')
    assert.equal(names.length, 12)
    assert.deepEqual(second.problems, [])
    await second.context.close()
  })

  test('a failed run warns administrators on the home screen until the next success', async () => {
    await asAdmin(host)
    const settings = await host.call('GetAutoBackupSettings')
    const gone = path.join(scratch, '已拔出的U盘')
    const { mkdir } = await import('node:fs/promises')
    await mkdir(gone)
    await host.call('SaveAutoBackupSettings', { enabled: true, folder: gone, keepCount: 3 })
    await rm(gone, { recursive: true })
    await assert.rejects(host.call('RunAutoBackup'), { message: `自动备份目录不存在: ${gone}` })

    const opened = await openPage(browser)
    await opened.page.goto(host.url)
    await signInAs(opened.page, 'admin', ADMIN_PASSWORD)
    const warning = opened.page.locator('.dashboard .auto-backup-warning')
    await warning.waitFor()
    assert.match(await warning.innerText(), new RegExp(`自动备份失败（.*）：自动备份目录不存在: ${gone}`))
    await picture(opened.page, 'dashboard-auto-backup-failed.png')
    await opened.context.close()

    await host.call('SaveAutoBackupSettings', { enabled: true, folder: settings.folder, keepCount: 3 })
    await host.call('RunAutoBackup')
    const again = await openPage(browser)
    await again.page.goto(host.url)
    await signInAs(again.page, 'admin', ADMIN_PASSWORD)
    await again.page.locator('.dashboard .stat-card').first().waitFor()
    await again.page.waitForLoadState('networkidle')
    assert.equal(await again.page.locator('.auto-backup-warning').count(), 0)
    assert.deepEqual(again.problems, [])
    await again.context.close()
  })
})

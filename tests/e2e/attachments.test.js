// The project detail's attachment panel against the real browser host and service: a real file goes
// in through the scripted open-file dialog, is listed with its size, comes out again through the
// scripted save dialog byte for byte, is shown in the (stand-in) file manager and is deleted; a
// desktop that cannot show a folder, and a stored file removed by hand, end in an error toast.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { startHost } from './support/host.js'
import { standInDesktop } from './support/desktop.js'
import { ADMIN_PASSWORD, typeAddress, waitForRoute } from './support/screens.js'
import { addCustomers, asAdmin, scriptDialogs, signInAs } from './support/ledger.js'
import { LONG_CUSTOMER_NAME, LONG_PROJECT_NAME, addProject, askedDialogs } from './support/projectLedger.js'

const desktop = standInDesktop()
const session = hostAndBrowser({ env: desktop.env })
const files = mkdtempSync(path.join(tmpdir(), 'zvr_attach_files_'))
after(() => {
  desktop.remove()
  rmSync(files, { recursive: true, force: true })
})

/** A file of `size` random bytes under the test's own folder; answers its path and bytes. */
function realFile(name, size) {
  const bytes = randomBytes(size)
  const file = path.join(files, name)
  writeFileSync(file, bytes)
  return { file, bytes }
}

async function newProject(host, fields = {}) {
  await asAdmin(host)
  const [customerId] = await addCustomers(host, [{ name: LONG_CUSTOMER_NAME, type: '工程客户', level: 'A' }])
  return addProject(host, { customerId, projectName: '滨江花园幕墙工程', contractAmount: 380000, ...fields })
}

async function openDetail(host, browser, projectId) {
  const opened = await openPage(browser)
  const { page } = opened
  await page.goto(host.url)
  await signInAs(page, 'admin', ADMIN_PASSWORD)
  // The greeting would cover the toasts the tests wait for.
  await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
  await typeAddress(page, `/projects/${projectId}`)
  await waitForRoute(page, `/projects/${projectId}`)
  await settled(page)
  return opened
}

const settled = (page) =>
  page.waitForFunction(
    () =>
      document.querySelector('.project-detail .header .title')?.textContent !== '项目详情' &&
      !document.querySelector('.project-detail > .el-loading-mask:not([style*="display: none"])'),
  )

/** A toast that is showing, not one of the same text still fading out. */
const toast = (page, text) => page.locator('.el-message:not(.el-message-fade-leave-active)').filter({ hasText: text })
const errorToasts = (page) => page.locator('.el-message--error:not(.el-message-fade-leave-active)')
const panel = (page) => page.locator('.project-detail .attachments')
const rows = (page) => panel(page).locator('.el-table__body-wrapper tbody tr')
const row = (page, name) => rows(page).filter({ has: page.locator('td:first-child', { hasText: name }) })
const cells = async (locator) => (await locator.locator('td .cell').allInnerTexts()).map((text) => text.trim())
const uploadButton = (page) => panel(page).getByRole('button', { name: '上传附件' })
const lastDialog = async (host) => (await askedDialogs(host)).at(-1)
/** Resolves once the bridge has answered the page's call of the operation. */
const answered = (page, operation) => page.waitForResponse((response) => response.url().endsWith(`/bridge/${operation}`))

/**
 * The row actions Tab reaches from the upload button, in order: each as its element, text and
 * focus ring style (the ring shows only when the keyboard moved the focus there).
 */
async function tabbedRowActions(page) {
  await uploadButton(page).focus()
  const reached = []
  for (let presses = 0; presses < 8 && reached.length < 3; presses += 1) {
    await page.keyboard.press('Tab')
    const focused = await page.evaluate(() => {
      const element = document.activeElement
      return [element.tagName, element.textContent.trim(), getComputedStyle(element).outlineStyle]
    })
    if (['打开', '另存', '删除'].includes(focused[1])) reached.push(focused)
  }
  return reached
}

async function confirmBox(page) {
  const box = page.locator('.el-message-box')
  await box.waitFor()
  const asked = [(await box.locator('.el-message-box__title').innerText()).trim(), (await box.locator('.el-message-box__message').innerText()).trim()]
  await box.locator('.el-message-box__btns button', { hasText: '确定' }).click()
  await box.waitFor({ state: 'hidden' })
  return asked
}

const storedFolder = (host, projectId) => path.join(host.dataDir, 'attachment', 'project', String(projectId))

describe('attachment panel', () => {
  test('a real file goes in through the open dialog, out through the save dialog, and is deleted', async () => {
    const { host, browser } = session
    const projectId = await newProject(host)
    const { page, context, problems, bridgeCalls } = await openDetail(host, browser, projectId)
    assert.equal(await panel(page).locator('.el-table__empty-text').innerText(), '暂无附件')

    // A cancelled dialog: nothing is sent and nothing is shown.
    await scriptDialogs(host, [''])
    await Promise.all([answered(page, 'SelectFile'), uploadButton(page).click()])
    await page.waitForTimeout(300)
    assert.deepEqual(bridgeCalls.slice(-1), ['SelectFile'])
    assert.equal(await rows(page).count(), 0)
    assert.equal(await page.locator('.el-message').count(), 0)

    const source = realFile('报价单 第2版.pdf', 150 * 1024 + 512)
    await scriptDialogs(host, [source.file])
    await uploadButton(page).click()
    await toast(page, '附件「报价单 第2版.pdf」上传成功').waitFor()
    assert.deepEqual(await lastDialog(host), {
      operation: 'SelectFile', title: '选择要上传的附件', defaultDir: '', defaultName: '',
      filters: [{ pattern: '*.*', name: '所有文件 (*.*)' }],
    })
    await row(page, '报价单 第2版.pdf').waitFor()
    const [name, size, time, actions] = await cells(row(page, '报价单 第2版.pdf'))
    assert.deepEqual([name, size, actions.split(/\s+/)], ['报价单 第2版.pdf', '150.5 KB', ['打开', '另存', '删除']])
    assert.match(time, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/)
    assert.deepEqual(await tabbedRowActions(page), [
      ['BUTTON', '打开', 'solid'],
      ['BUTTON', '另存', 'solid'],
      ['BUTTON', '删除', 'solid'],
    ])
    const [stored] = readdirSync(storedFolder(host, projectId))
    assert.match(stored, /^\d{14}_报价单 第2版\.pdf$/)
    assert.ok(readFileSync(path.join(storedFolder(host, projectId), stored)).equals(source.bytes), 'the stored copy has the same bytes')

    // Saved into a folder that does not exist yet, under the name the user typed.
    const target = path.join(files, '导出 副本', '报价单（客户确认）.pdf')
    await scriptDialogs(host, [target])
    await row(page, '报价单 第2版.pdf').getByText('另存', { exact: true }).click()
    await toast(page, '附件已另存').waitFor()
    const saveDialog = await lastDialog(host)
    assert.deepEqual([saveDialog.operation, saveDialog.title, saveDialog.defaultName], ['SaveFile', '附件另存为', '报价单 第2版.pdf'])
    assert.ok(readFileSync(target).equals(source.bytes), 'the copy has the same bytes')

    // Shown in the file manager: with no file manager on a bus, the folder goes to the desktop's opener.
    await Promise.all([answered(page, 'OpenAttachment'), row(page, '报价单 第2版.pdf').getByText('打开', { exact: true }).click()])
    for (let tries = 0; desktop.openedAddresses().length === 0 && tries < 50; tries += 1) await new Promise((r) => setTimeout(r, 100))
    // The desktop hands an opener a local folder as its path (or as a file address, by its entry).
    const openedFolders = desktop.openedAddresses().map((address) => (address.startsWith('file:') ? fileURLToPath(address) : address))
    assert.deepEqual(openedFolders.map((folder) => folder.replace(/\/$/, '')), [storedFolder(host, projectId)])
    assert.equal(await errorToasts(page).count(), 0)

    await row(page, '报价单 第2版.pdf').getByText('删除', { exact: true }).click()
    assert.deepEqual(await confirmBox(page), ['提示', '确定删除该附件吗？'])
    await toast(page, '附件已删除').waitFor()
    await panel(page).locator('.el-table__empty-text', { hasText: '暂无附件' }).waitFor()
    assert.deepEqual(readdirSync(storedFolder(host, projectId)), [])
    assert.deepEqual(await host.call('ListProjectAttachments', projectId), [])
    assert.ok(existsSync(target), 'the saved copy stays where the user put it')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a stored file removed by hand: opening and saving a copy say so, deleting still works', async () => {
    const { host, browser } = session
    const projectId = await newProject(host, { projectName: '世纪广场弱电智能化改造' })
    const { file } = realFile('竣工图.dwg', 4096)
    await host.call('UploadProjectAttachment', projectId, file)
    const { page, context, problems } = await openDetail(host, browser, projectId)
    for (const stored of readdirSync(storedFolder(host, projectId))) rmSync(path.join(storedFolder(host, projectId), stored))

    await row(page, '竣工图.dwg').getByText('打开', { exact: true }).click()
    await toast(page, '附件文件不存在或已被移动').waitFor()
    await scriptDialogs(host, [path.join(files, '竣工图副本.dwg')])
    await row(page, '竣工图.dwg').getByText('另存', { exact: true }).click()
    await page.waitForFunction(() => document.querySelectorAll('.el-message--error').length > 0)
    assert.match(await errorToasts(page).last().innerText(), /附件文件不存在或已被移动/)
    assert.ok(!existsSync(path.join(files, '竣工图副本.dwg')))

    await row(page, '竣工图.dwg').getByText('删除', { exact: true }).click()
    await confirmBox(page)
    await toast(page, '附件已删除').waitFor()
    await panel(page).locator('.el-table__empty-text', { hasText: '暂无附件' }).waitFor()
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('several files with long names, listed newest first beside the log (screenshot)', async () => {
    const { host, browser } = session
    const projectId = await newProject(host, { projectName: LONG_PROJECT_NAME, contractNo: 'HT-2026-088', signDate: '2026-01-12' })
    await host.call('AddPaymentRecord', { projectId, realDate: '2026-02-10', realAmount: 114000, remark: '首付款 30%' })
    await host.call('AddPaymentPlan', { projectId, planDate: '2026-06-30', planAmount: 152000 })
    for (const content of ['完成管廊主体结构验收，监理单位签字确认', '地下二层通风管道安装过半，周五复查', '进场交底会议，明确施工界面与安全责任']) {
      await host.call('AddProjectLog', { projectId, content, attachmentPath: '' })
    }
    const uploads = [
      ['现场照片.jpg', 812],
      ['华东区域城市更新示范片区综合管廊及地下空间开发利用一期工程施工组织设计（报审版）.docx', 1536],
      ['综合管廊监控与报警系统深化设计图纸（第三次修订，含消防联动与通风控制逻辑说明）.pdf', 3 * 1024 * 1024 + 400 * 1024],
      ['合同补充协议-付款节点调整.pdf', 220 * 1024],
      ['竣工验收资料清单.xlsx', 48 * 1024],
    ]
    for (const [name, size] of uploads) await host.call('UploadProjectAttachment', projectId, realFile(name, size).file)

    const { page, context, problems } = await openDetail(host, browser, projectId)
    await rows(page).nth(uploads.length - 1).waitFor()
    // Newest first.
    assert.deepEqual(
      (await rows(page).locator('td:first-child').allInnerTexts()).map((text) => text.trim()),
      uploads.map(([name]) => name).reverse(),
    )
    assert.deepEqual(
      (await rows(page).locator('td:nth-child(2)').allInnerTexts()).map((text) => text.trim()),
      ['48.0 KB', '220.0 KB', '3.39 MB', '1.5 KB', '812 B'],
    )
    // The panel sits beside the log, in the same row.
    const [logBox, panelBox] = await Promise.all([page.locator('.project-detail .logs').boundingBox(), panel(page).boundingBox()])
    assert.equal(Math.round(logBox.y), Math.round(panelBox.y))
    assert.ok(panelBox.x > logBox.x + logBox.width - 1, 'the panel is right of the log')

    // Long names are cut by their cell and told in full by the tooltip.
    const longCell = row(page, '综合管廊监控').locator('td:first-child .cell')
    assert.ok(await longCell.evaluate((cell) => cell.scrollWidth > cell.clientWidth), 'the long name is cut')
    await panel(page).scrollIntoViewIfNeeded()
    await page.locator('.main-area').evaluate((area) => area.scrollTo(0, area.scrollHeight))
    await saveScreenshot(page, 'project-detail-attachments.png')
    await longCell.hover()
    await page.locator('.el-popper:visible', { hasText: uploads[2][0] }).waitFor()
    await saveScreenshot(page, 'project-detail-attachments-tooltip.png')
    assert.doesNotMatch(await panel(page).innerText(), /undefined|NaN|null/)
    assert.deepEqual(problems, [])
    await context.close()
  })
})

describe('attachment panel on a desktop that cannot show a folder', () => {
  test('"打开" shows the failure as an error toast and the screen goes on working', async () => {
    const bare = standInDesktop({ folderOpener: false })
    const host = await startHost({ env: bare.env })
    try {
      const projectId = await newProject(host, { projectName: '临港物流园消防维保' })
      await host.call('UploadProjectAttachment', projectId, realFile('维保记录.pdf', 2048).file)
      const { page, context, problems } = await openDetail(host, session.browser, projectId)
      await row(page, '维保记录.pdf').getByText('打开', { exact: true }).click()
      await errorToasts(page).first().waitFor()
      assert.equal((await errorToasts(page).first().innerText()).trim(), '打开文件所在位置失败: 没有可以打开文件夹的程序')
      await page.waitForFunction(() => !document.querySelector('.el-message-fade-enter-active'))
      await saveScreenshot(page, 'project-detail-attachment-open-failed.png')

      // Still alive: a copy goes out as before.
      const target = path.join(files, '维保记录副本.pdf')
      await scriptDialogs(host, [target])
      await row(page, '维保记录.pdf').getByText('另存', { exact: true }).click()
      await toast(page, '附件已另存').waitFor()
      assert.ok(existsSync(target))
      assert.deepEqual(problems, [])
      await context.close()
    } finally {
      await host.stop()
      bare.remove()
    }
  })
})

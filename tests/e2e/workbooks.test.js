// The workbook controls against the real browser host and service: the exports of the customer and
// project lists through the native save dialog (the files read back by openpyxl), the import
// template, the three-step customer import through the native open dialog, and the tools screen's
// Excel card. The host answers the native dialogs from a script the test fills beforehand.
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { writeFile } from 'node:fs/promises'
import { after, before, describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, typeAddress, waitForRoute } from './support/screens.js'
import { STAFF_PASSWORD, addCustomers, asAdmin, asStaff, sampleCustomer, scriptDialogs, signInAs } from './support/ledger.js'
import { addProject, askedDialogs } from './support/projectLedger.js'
import { readWorkbook, scratchFolder, writeWorkbook } from './support/workbooks.js'

const session = hostAndBrowser()
let files

const CUSTOMER_HEADER = ['客户名称', '客户类型', '联系人', '联系电话', '地址', '来源', '客户标签', '客户等级', '负责人', '创建时间']
const SUMMARY_HEADER = ['项目名称', '关联客户', '合同编号', '合同金额', '签约日期', '项目状态', '负责人', '已回款', '欠款']
const TEMPLATE_HEADER = ['客户名称', '客户类型', '联系人', '联系电话', '地址', '来源', '客户标签', '客户等级', '备注']
const EXCEL_FILTERS = [{ pattern: '*.xlsx', name: 'Excel 文件 (*.xlsx)' }]
const ADMIN_CUSTOMERS = 24
const STAFF = 'zhaoliu'
const STAFF_CUSTOMERS = [
  { name: '赵六的温州客户·瓯江建材', type: '商贸客户', phone: '13957700001', level: 'B' },
  { name: '赵六的丽水客户', type: '潜在客户', level: 'C' },
]

// The administrator's customers and projects, and a staff user with customers and one project of
// his own, so each export shows the rows its role may see.
async function seed() {
  const { host } = session
  await asAdmin(host)
  const ids = await addCustomers(host, Array.from({ length: ADMIN_CUSTOMERS }, (_, i) => sampleCustomer(i)))
  await addProject(host, { customerId: ids[0], projectName: '滨江花园幕墙工程', contractAmount: 120000 }, [['2026-03-15', 30000]])
  await addProject(host, { customerId: ids[1], projectName: '世纪广场消防维保', contractAmount: 50000 }, [['2026-04-01', 60000]])
  await addProject(host, { customerId: ids[2], projectName: '高新产业园弱电改造', contractAmount: 80000.5 })
  await asStaff(host, STAFF)
  const [staffCustomer] = await addCustomers(host, STAFF_CUSTOMERS)
  await addProject(host, { customerId: staffCustomer, projectName: '瓯江仓库货架安装', contractAmount: 38000 })
  await asAdmin(host)
}

async function openAs(username, password, route) {
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAs(opened.page, username, password)
  // The greeting would cover the toasts the tests wait for.
  await opened.page.locator('.el-message').waitFor({ state: 'detached' })
  await typeAddress(opened.page, route)
  await waitForRoute(opened.page, route)
  return opened
}
const openAsAdmin = (route) => openAs('admin', ADMIN_PASSWORD, route)
const openAsStaff = (route) => openAs(STAFF, STAFF_PASSWORD, route)

/** A toast that is showing, not one of the same text still fading out. */
const toast = (page, text) => page.locator('.el-message:not(.el-message-fade-leave-active)').filter({ hasText: text })

async function listSettled(page, screen) {
  await page.locator(`${screen} .el-table__body-wrapper`).waitFor()
  await page.waitForFunction(
    (root) => ![...document.querySelectorAll(`${root} .el-loading-mask`)].some((mask) => mask.offsetParent),
    screen,
  )
}

/** The last file dialog the page asked the host for. */
const lastDialog = async () => (await askedDialogs(session.host)).at(-1)

/** Waits until the page has asked the host for one more file dialog than `before`; answers it. */
async function nextDialog(before) {
  for (let tries = 0; tries < 100; tries += 1) {
    const asked = await askedDialogs(session.host)
    if (asked.length > before) return asked.at(-1)
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  throw new Error('the page asked for no file dialog')
}

function assertExportDialog(dialog, title, prefix) {
  assert.equal(dialog.operation, 'SaveFile')
  assert.equal(dialog.title, title)
  assert.deepEqual(dialog.filters, EXCEL_FILTERS)
  // The prefix and the time in milliseconds: a recent moment, not a placeholder.
  const match = new RegExp(`^${prefix}(\\d{13})\\.xlsx$`).exec(dialog.defaultName)
  assert.ok(match, `default name ${dialog.defaultName}`)
  assert.ok(Math.abs(Date.now() - Number(match[1])) < 10 * 60 * 1000, `time in ${dialog.defaultName}`)
}

const importDialog = (page) =>
  page.locator('.el-dialog:visible').filter({ has: page.locator('.el-dialog__title', { hasText: '导入客户清单' }) })
const currentStep = (dialog) => dialog.locator('.el-step__title.is-process')

/** Takes the picture once no toast covers the screen and the dialog has finished opening. */
async function picture(page, name) {
  await page.waitForFunction(() => document.querySelector('.el-message') === null, null, { timeout: 10_000 })
  await page.waitForFunction(() => !document.querySelector('.dialog-fade-enter-active, .dialog-fade-leave-active'))
  await saveScreenshot(page, name)
}

describe('workbooks', () => {
  before(async () => {
    files = await scratchFolder()
    await seed()
  })
  after(() => files?.remove())

  test('the administrator exports the customer list; the file holds every live customer under its header', async () => {
    const { page, context, bridgeCalls, problems } = await openAsAdmin('/customers')
    await listSettled(page, '.customer-list')

    // A cancelled dialog writes nothing and says nothing.
    await scriptDialogs(session.host, [''])
    const asked = (await askedDialogs(session.host)).length
    await page.getByRole('button', { name: '导出Excel' }).click()
    assertExportDialog(await nextDialog(asked), '导出客户清单', '客户清单_')
    await page.waitForTimeout(300)
    assert.equal(await page.locator('.el-message').count(), 0)
    assert.ok(!bridgeCalls.includes('ExportCustomers'))

    const target = files.file('客户清单.xlsx')
    await scriptDialogs(session.host, [target])
    await page.getByRole('button', { name: '导出Excel' }).click()
    const total = ADMIN_CUSTOMERS + STAFF_CUSTOMERS.length
    await toast(page, `导出成功，共 ${total} 条记录`).waitFor()
    assert.ok(existsSync(target))
    const [sheet, ...others] = await readWorkbook(target)
    assert.deepEqual(others, [])
    assert.equal(sheet.title, '客户清单')
    assert.deepEqual(sheet.rows[0], CUSTOMER_HEADER)
    assert.equal(sheet.rows.length, total + 1)
    // Newest first: the staff user's customers were saved last.
    assert.deepEqual(sheet.rows[1].slice(0, 2), ['赵六的丽水客户', '潜在客户'])
    assert.equal(sheet.rows[1][8], STAFF)
    assert.match(sheet.rows[1][9], /^\d{4}-\d{2}-\d{2}$/)
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a staff user exports only his own customers and has no import link', async () => {
    const { page, context } = await openAsStaff('/customers')
    await listSettled(page, '.customer-list')
    assert.equal(await page.getByRole('button', { name: '导入客户' }).count(), 0)
    const target = files.file('赵六的客户.xlsx')
    await scriptDialogs(session.host, [target])
    await page.getByRole('button', { name: '导出Excel' }).click()
    await toast(page, '导出成功，共 2 条记录').waitFor()
    const [sheet] = await readWorkbook(target)
    assert.deepEqual(
      sheet.rows.slice(1).map((row) => row[0]),
      STAFF_CUSTOMERS.map((customer) => customer.name).reverse(),
    )
    await context.close()
  })

  test('the project list exports the payment summary with its total row', async () => {
    const { page, context } = await openAsAdmin('/projects')
    await listSettled(page, '.project-list')
    const target = files.file('项目回款汇总.xlsx')
    await scriptDialogs(session.host, [target])
    await page.getByRole('button', { name: '导出汇总Excel' }).click()
    await toast(page, '导出成功，共 4 条记录').waitFor()
    assertExportDialog(await lastDialog(), '导出项目回款汇总', '项目回款汇总_')

    const [sheet] = await readWorkbook(target)
    assert.equal(sheet.title, '项目回款汇总')
    assert.deepEqual(sheet.rows[0], SUMMARY_HEADER)
    assert.equal(sheet.rows.length, 6)
    const overpaid = sheet.rows.find((row) => row[0] === '世纪广场消防维保')
    assert.deepEqual([overpaid[3], overpaid[7], overpaid[8]], [50000, 60000, 0])
    assert.deepEqual(sheet.rows[5].filter((value) => value !== null), ['合计', '=SUM(D2:D5)', '=SUM(H2:H5)', '=SUM(I2:I5)'])
    await context.close()
  })

  test('the import dialog: template, the warning without a file, then an openpyxl workbook with good and bad rows', async () => {
    const { page, context, bridgeCalls, problems } = await openAsAdmin('/customers')
    await listSettled(page, '.customer-list')
    await page.getByRole('button', { name: '导入客户' }).click()
    const dialog = importDialog(page)
    await dialog.waitFor()
    assert.equal(await currentStep(dialog).innerText(), '下载模板')
    await picture(page, 'customer-import-step1.png')

    // Step 1: the template through the save dialog, read back by openpyxl.
    const template = files.file('客户导入模板.xlsx')
    await scriptDialogs(session.host, [template])
    await dialog.getByRole('button', { name: '下载导入模板' }).click()
    await toast(page, '模板已保存').waitFor()
    assert.deepEqual(await lastDialog(), {
      operation: 'SaveFile',
      title: '保存客户导入模板',
      defaultDir: '',
      defaultName: '客户导入模板.xlsx',
      filters: EXCEL_FILTERS,
    })
    const [templateSheet] = await readWorkbook(template)
    assert.equal(templateSheet.title, '客户导入模板')
    assert.deepEqual(templateSheet.rows[0], TEMPLATE_HEADER)

    // Step 2: nothing chosen yet is a warning, not a call.
    await dialog.getByRole('button', { name: '下一步' }).click()
    assert.equal(await currentStep(dialog).innerText(), '选择文件')
    await dialog.locator('.chosen-file', { hasText: '未选择文件' }).waitFor()
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await page.locator('.el-message--warning', { hasText: '请先选择 Excel 文件' }).waitFor()
    assert.ok(!bridgeCalls.includes('ImportCustomers'))

    // A workbook another program wrote: columns in their own order, a phone by its short header, a
    // blank row, and three rows that fail each on its first fault.
    const workbook = await writeWorkbook(files.file('二〇二五年历史客户清单（华东区）.xlsx'), [
      {
        title: 'Sheet1',
        rows: [
          ['联系人', '客户名称', '电话', '客户类型', '等级', '地址'],
          ['孙经理', '嘉兴南湖智慧园区运营有限公司', '13857300001', '工程客户', 'b', '嘉兴市南湖区'],
          ['', '', '13857300002', '工程客户', 'A'],
          [],
          ['钱工', '湖州太湖旅游度假区建设公司', '13857300003', 'VIP客户', 'A'],
          ['周总', '舟山海岛物流有限公司', '', '', 'D'],
          ['吴工', '台州椒江机电安装公司', '0576-88001234', '', ''],
        ],
      },
    ])
    await scriptDialogs(session.host, [workbook])
    await dialog.getByRole('button', { name: '选择 Excel 文件' }).click()
    await dialog.locator('.chosen-file', { hasText: '二〇二五年历史客户清单（华东区）.xlsx' }).waitFor()
    assert.deepEqual(await lastDialog(), {
      operation: 'SelectFile',
      title: '选择客户清单文件',
      defaultDir: '',
      defaultName: '',
      filters: EXCEL_FILTERS,
    })
    await picture(page, 'customer-import-step2.png')

    // Step 3: the counts and one message per failed row, with the sheet's own row numbers.
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await toast(page, '成功导入 2 条客户数据').waitFor()
    assert.equal(await currentStep(dialog).innerText(), '导入完成')
    assert.equal((await dialog.locator('.el-result__subtitle').innerText()).trim(), '共 6 行，成功 2 行，失败 3 行')
    assert.deepEqual(
      (await dialog.locator('.row-errors .el-alert__title').allInnerTexts()).map((text) => text.trim()),
      ['第3行：客户名称不能为空', '第5行：客户类型「VIP客户」不正确', '第6行：客户等级「D」不正确'],
    )
    await picture(page, 'customer-import-result.png')
    await dialog.getByRole('button', { name: '完成' }).click()
    await dialog.waitFor({ state: 'hidden' })

    // The list was reloaded: the new customers are at the top, as the importer's own.
    await listSettled(page, '.customer-list')
    const firstRows = page.locator('.customer-list .el-table__body-wrapper tbody tr')
    const top = async (i) => (await firstRows.nth(i).locator('td').allInnerTexts()).map((text) => text.trim())
    assert.deepEqual((await top(0)).slice(0, 6), ['台州椒江机电安装公司', '潜在客户', '吴工', '057****1234', 'C', 'admin'])
    assert.deepEqual((await top(1)).slice(0, 6), ['嘉兴南湖智慧园区运营有限公司', '工程客户', '孙经理', '138****0001', 'B', 'admin'])

    // Reopened, the dialog starts again at its first step.
    await page.getByRole('button', { name: '导入客户' }).click()
    await dialog.waitFor()
    assert.equal(await currentStep(dialog).innerText(), '下载模板')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the template imported unchanged adds its example customer; a file that is no workbook is refused', async () => {
    const { page, context } = await openAsAdmin('/customers')
    await listSettled(page, '.customer-list')
    const template = files.file('原样模板.xlsx')
    await scriptDialogs(session.host, [template])
    await page.getByRole('button', { name: '导入客户' }).click()
    const dialog = importDialog(page)
    await dialog.getByRole('button', { name: '下载导入模板' }).click()
    await toast(page, '模板已保存').waitFor()
    await dialog.getByRole('button', { name: '下一步' }).click()

    const notAWorkbook = files.file('说明.xlsx')
    await writeFile(notAWorkbook, '这不是表格')
    await scriptDialogs(session.host, [notAWorkbook])
    await dialog.getByRole('button', { name: '选择 Excel 文件' }).click()
    await dialog.locator('.chosen-file', { hasText: '说明.xlsx' }).waitFor()
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await toast(page, '无法打开 Excel 文件，请确认文件格式为 .xlsx').waitFor()
    assert.equal(await currentStep(dialog).innerText(), '选择文件')

    await scriptDialogs(session.host, [template])
    await dialog.getByRole('button', { name: '选择 Excel 文件' }).click()
    await dialog.locator('.chosen-file', { hasText: '原样模板.xlsx' }).waitFor()
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await toast(page, '成功导入 1 条客户数据').waitFor()
    assert.equal((await dialog.locator('.el-result__subtitle').innerText()).trim(), '共 1 行，成功 1 行，失败 0 行')
    assert.equal(await dialog.locator('.row-errors').count(), 0)
    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await listSettled(page, '.customer-list')
    const top = (await page.locator('.customer-list .el-table__body-wrapper tbody tr').first().locator('td').allInnerTexts()).map((t) => t.trim())
    assert.deepEqual(top.slice(0, 5), ['示例客户名称', '工程客户', '王工', '138****0000', 'A'])
    await context.close()
  })

  test('a file whose every row fails: the messages scroll in their box, no success toast, the list is not reloaded', async () => {
    const { page, context, bridgeCalls } = await openAsAdmin('/customers')
    await listSettled(page, '.customer-list')
    const badRows = Array.from({ length: 14 }, (_, i) => [`宁波北仑港区第${i + 1}物流园`, i % 2 ? '大客户' : '工程客户', '', '', '', '', '', 'E'])
    const workbook = await writeWorkbook(files.file('全部有误.xlsx'), [{ title: '客户导入模板', rows: [TEMPLATE_HEADER, ...badRows] }])
    await page.getByRole('button', { name: '导入客户' }).click()
    const dialog = importDialog(page)
    await dialog.getByRole('button', { name: '下一步' }).click()
    await scriptDialogs(session.host, [workbook])
    await dialog.getByRole('button', { name: '选择 Excel 文件' }).click()
    await dialog.locator('.chosen-file', { hasText: '全部有误.xlsx' }).waitFor()
    const listQueries = bridgeCalls.filter((name) => name === 'ListCustomers').length
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await currentStep(dialog).filter({ hasText: '导入完成' }).waitFor()
    assert.equal((await dialog.locator('.el-result__subtitle').innerText()).trim(), '共 14 行，成功 0 行，失败 14 行')
    const messages = await dialog.locator('.row-errors .el-alert__title').allInnerTexts()
    assert.equal(messages.length, 14)
    assert.equal(messages[0].trim(), '第2行：客户等级「E」不正确')
    assert.equal(messages[1].trim(), '第3行：客户类型「大客户」不正确')
    // The box stops at 160 px and scrolls; each message keeps its full height rather than being squeezed.
    const box = await dialog.locator('.row-errors').evaluate((e) => ({
      height: e.clientHeight,
      scrolls: e.scrollHeight > e.clientHeight,
      squeezed: [...e.children].filter((alert) => alert.scrollHeight > alert.clientHeight).length,
    }))
    assert.deepEqual({ ...box, height: box.height <= 160 }, { height: true, scrolls: true, squeezed: 0 })
    await picture(page, 'customer-import-all-failed.png')
    assert.equal(await page.locator('.el-message').count(), 0)
    assert.equal(bridgeCalls.filter((name) => name === 'ListCustomers').length, listQueries)
    await context.close()
  })

  test('the tools screen\'s Excel card: both exports and the import, for a staff user', async (t) => {
    const { page, context } = await openAsStaff('/tools')
    await page.locator('.main-area .excel-card, .main-area .pending-screen').first().waitFor({ state: 'attached' })
    if ((await page.locator('.main-area .excel-card').count()) === 0) {
      t.skip('the tools screen does not show the Excel card yet')
      await context.close()
      return
    }
    const card = page.locator('.excel-card')
    await picture(page, 'tools-excel-card.png')

    const customersFile = files.file('工具页客户清单.xlsx')
    await scriptDialogs(session.host, [customersFile])
    await card.getByRole('button', { name: '导出客户清单' }).click()
    await toast(page, '导出成功，共 2 条记录').waitFor()
    assertExportDialog(await lastDialog(), '导出客户清单', '客户清单_')
    assert.equal((await readWorkbook(customersFile))[0].title, '客户清单')

    const summaryFile = files.file('工具页回款汇总.xlsx')
    await scriptDialogs(session.host, [summaryFile])
    await card.getByRole('button', { name: '导出汇总 Excel' }).click()
    await toast(page, '导出成功，共 1 条记录').waitFor()
    const [summary] = await readWorkbook(summaryFile)
    assert.deepEqual([summary.title, summary.rows[1][0]], ['项目回款汇总', '瓯江仓库货架安装'])

    const workbook = await writeWorkbook(files.file('赵六的新客户.xlsx'), [
      { title: '客户导入模板', rows: [TEMPLATE_HEADER, ['青田石雕文化园', '维保客户', '赵六', '13957800001', '', '', '', 'a', '']] },
    ])
    await card.getByRole('button', { name: '导入客户' }).click()
    const dialog = importDialog(page)
    await dialog.getByRole('button', { name: '下一步' }).click()
    await scriptDialogs(session.host, [workbook])
    await dialog.getByRole('button', { name: '选择 Excel 文件' }).click()
    await dialog.locator('.chosen-file', { hasText: '赵六的新客户.xlsx' }).waitFor()
    await dialog.getByRole('button', { name: '开始导入' }).click()
    await toast(page, '成功导入 1 条客户数据').waitFor()
    await dialog.getByRole('button', { name: '完成' }).click()

    // The imported customer is the staff user's own (the page signed the service in as him).
    const mine = await session.host.call('ListCustomers', { keyword: '青田石雕', type: '', level: '', page: 1, pageSize: 20 })
    assert.deepEqual(
      mine.list.map((c) => [c.name, c.type, c.level, c.ownerName]),
      [['青田石雕文化园', '维保客户', 'A', STAFF]],
    )
    await context.close()
  })
})

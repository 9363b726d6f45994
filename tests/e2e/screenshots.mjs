#!/usr/bin/env node
// Pictures of every screen and dialog in Chromium against the real browser host, at the window's
// size (1180×800) and at its minimum (1150×750), on a copy of a stress set to which the longest
// values the forms take are added (tests/e2e/support/longValues.js). Each picture is also checked
// for amounts that wrap or are cut; those are listed at the end, and the exit status is 1 if any.
// Usage: node tests/e2e/screenshots.mjs STRESS_DIR [OUT_DIR] [BUSY_CUSTOMER] [BUSY_PROJECT]
// STRESS_DIR is made by build/bench/stress/stress_generate (it is copied, never changed); OUT_DIR
// defaults to a fresh folder under /tmp; the busy ids are the administrator's heavy customer and
// project that stress_generate prints (the newest ones of the lists when left out). Uses
// VELMORA_BROWSER_HOST and CHROMIUM as the tests do.
import { cpSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { startHost } from './support/host.js'
import { launchBrowser } from './support/browser.js'
import { ADMIN_PASSWORD, waitForRoute } from './support/screens.js'
import { signInAs } from './support/ledger.js'
import { addLongValues, LONG_NAME_KEYWORD, LONGEST_CUSTOMER_NAME, LONGEST_PROJECT_NAME } from './support/longValues.js'
import { moneyProblems } from './support/moneyCells.js'

const VIEWPORTS = [
  { width: 1180, height: 800 },
  { width: 1150, height: 750 },
]
const STAFF = { username: 'staff01', password: 'stress123' }

const [stressDir, outArg, busyCustomer, busyProject] = process.argv.slice(2)
if (!stressDir) {
  console.error('usage: node tests/e2e/screenshots.mjs STRESS_DIR [OUT_DIR]')
  process.exit(2)
}
const outDir = outArg ?? mkdtempSync(path.join(tmpdir(), 'velmora-screens-'))
mkdirSync(outDir, { recursive: true })
const dataDir = mkdtempSync(path.join(tmpdir(), 'velmora-screens-data-'))
cpSync(stressDir, dataDir, { recursive: true })

const found = []
let count = 0

/** Waits until nothing moves and nothing loads, saves the picture and checks its amounts. */
async function shot(page, size, name) {
  await page.waitForFunction(() => {
    const loading = [...document.querySelectorAll('.el-loading-mask')].some((mask) => mask.getClientRects().length > 0)
    return !loading && document.getAnimations().every((animation) => animation.playState !== 'running')
  })
  await page.mouse.move(size.width - 2, size.height - 2)
  // A transition that has not started yet is not among the animations: one more frame for it.
  await page.waitForTimeout(350)
  const file = path.join(outDir, `${size.width}x${size.height}-${String(++count).padStart(2, '0')}-${name}.png`)
  await page.screenshot({ path: file })
  const { problems, looked } = await moneyProblems(page)
  for (const problem of problems) found.push(`${path.basename(file)}: ${problem}`)
  console.log(`${path.basename(file)}  (${looked} amounts${problems.length ? `, ${problems.length} wrong` : ''})`)
}

/** The same, then again after each scroll of the main area down to its end (at most four more). */
async function shotAll(page, size, name) {
  await shot(page, size, name)
  for (let part = 2; part <= 5; part += 1) {
    const moved = await page.evaluate(() => {
      const area = document.querySelector('.main-area')
      const before = area.scrollTop
      area.scrollTop += area.clientHeight - 80
      return area.scrollTop !== before
    })
    if (!moved) break
    await shot(page, size, `${name}-${part}`)
  }
  await page.evaluate(() => (document.querySelector('.main-area').scrollTop = 0))
}

/** Closes the reminder dialog the dashboard opens after a sign-in (if it comes) and the greeting. */
async function dismissReminders(page) {
  const reminders = visibleDialog(page, '业务提醒')
  await reminders.waitFor({ timeout: 5000 }).catch(() => {})
  if (await reminders.count()) {
    await reminders.locator('button', { hasText: '知道了' }).click()
    await reminders.waitFor({ state: 'hidden' })
  }
  await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
}

const visibleDialog = (page, title) =>
  page.locator('.el-dialog:visible', { has: page.locator('.el-dialog__title', { hasText: title }) })
const visibleBox = (page) => page.locator('.el-message-box:visible')

async function closeDialog(page, title) {
  await visibleDialog(page, title).locator('.el-dialog__footer button', { hasText: '取消' }).click()
  await visibleDialog(page, title).waitFor({ state: 'hidden' })
}

async function cancelBox(page) {
  await visibleBox(page).locator('button', { hasText: '取消' }).click()
  await visibleBox(page).waitFor({ state: 'hidden' })
}

async function go(page, route, ready) {
  await page.evaluate((hash) => (window.location.hash = hash), `#${route}`)
  await waitForRoute(page, route)
  await page.locator(ready).first().waitFor()
}

/** Fills the visible dialog's fields by their labels. */
async function fill(page, title, fields) {
  const dialog = visibleDialog(page, title)
  for (const [label, value] of Object.entries(fields)) {
    const item = dialog.locator('.el-form-item', { has: page.locator('.el-form-item__label', { hasText: label }) }).first()
    await item.locator('input, textarea').first().fill(String(value))
  }
  // A click on the title commits the number fields as a user's next click would.
  await dialog.locator('.el-dialog__title').click()
}

const LONG_FIELDS = {
  customer: { 客户名称: LONGEST_CUSTOMER_NAME, 联系人: '欧阳'.repeat(25), 地址: '浙江省杭州市滨江区长河街道江南大道'.repeat(12) },
  project: { 项目名称: LONGEST_PROJECT_NAME, 合同编号: 'HT-2026-ZH-0001-'.repeat(4).slice(0, 50), 合同金额: '999999999.99' },
}

async function adminScreens(page, size, ids, busy) {
  await page.goto(host.url)
  await shot(page, size, 'login')
  await signInAs(page, 'admin', ADMIN_PASSWORD)
  await visibleDialog(page, '业务提醒').waitFor()
  await shot(page, size, 'dashboard-reminders')
  await dismissReminders(page)
  await shotAll(page, size, 'dashboard')

  await go(page, '/customers', '.customer-list .el-table__body-wrapper tbody tr')
  await shotAll(page, size, 'customers')
  await page.locator('.customer-list button', { hasText: '新建客户' }).click()
  await visibleDialog(page, '新建客户').waitFor()
  await fill(page, '新建客户', LONG_FIELDS.customer)
  await shot(page, size, 'customer-new-dialog')
  await closeDialog(page, '新建客户')
  await page.locator('.customer-list button', { hasText: '导入客户' }).click()
  await visibleDialog(page, '导入客户清单').waitFor()
  await shot(page, size, 'customer-import-dialog')
  await visibleDialog(page, '导入客户清单').locator('.el-dialog__headerbtn').click()
  await visibleDialog(page, '导入客户清单').waitFor({ state: 'hidden' })

  await go(page, `/customers/${ids.customerId}`, '.customer-detail .kv')
  await shotAll(page, size, 'customer-detail-longest')
  await page.locator('.customer-detail .head-actions button', { hasText: '新增跟进' }).click()
  await visibleDialog(page, '新增跟进记录').waitFor()
  await shot(page, size, 'follow-dialog')
  await closeDialog(page, '新增跟进记录')
  await page.locator('.quotes-card .zvr-card-title button').click()
  await visibleDialog(page, '新增报价').waitFor()
  await fill(page, '新增报价', { 报价名称: '综合管廊机电安装及智能化系统集成报价单'.repeat(3), 报价金额: '999999999.99' })
  await shot(page, size, 'quote-dialog')
  await closeDialog(page, '新增报价')
  await page.locator('.customer-detail .head-actions button', { hasText: '编辑客户' }).click()
  await visibleDialog(page, '编辑客户').waitFor()
  await shot(page, size, 'customer-edit-dialog')
  await closeDialog(page, '编辑客户')
  await page.locator('.projects-card .zvr-card-title button').click()
  await visibleDialog(page, '新建项目').waitFor()
  await fill(page, '新建项目', { 项目名称: LONGEST_PROJECT_NAME, 合同金额: '999999999.99' })
  await shot(page, size, 'customer-new-project-dialog')
  await closeDialog(page, '新建项目')
  await page.locator('.customer-detail .head-actions button', { hasText: '删除' }).click()
  await visibleBox(page).waitFor()
  await shot(page, size, 'customer-delete-confirm')
  await cancelBox(page)

  await go(page, `/customers/${busy.customer}`, '.customer-detail .kv')
  await shotAll(page, size, 'customer-detail-busy')

  await go(page, '/projects', '.project-list .el-table__body-wrapper tbody tr')
  await shotAll(page, size, 'projects')
  await page.locator('.project-list .toolbar button', { hasText: '新建项目' }).click()
  await visibleDialog(page, '新建项目').waitFor()
  await fill(page, '新建项目', LONG_FIELDS.project)
  await shot(page, size, 'project-new-dialog')
  await closeDialog(page, '新建项目')

  for (const [id, name] of [[ids.owing, 'project-detail-longest-owing'], [ids.paid, 'project-detail-longest-paid']]) {
    await go(page, `/projects/${id}`, '.project-detail .facts .kv')
    await page.locator('.overview .figure .num', { hasText: '¥' }).first().waitFor()
    await shotAll(page, size, name)
  }
  await page.locator('.plans .zvr-card-title button').click()
  await visibleDialog(page, '新增回款计划').waitFor()
  await fill(page, '新增回款计划', { 计划回款金额: '999999999.99' })
  await shot(page, size, 'plan-dialog')
  await closeDialog(page, '新增回款计划')
  await page.locator('.records .zvr-card-title button').click()
  await visibleDialog(page, '登记回款').waitFor()
  await fill(page, '登记回款', { 实际回款金额: '999999999.99' })
  await shot(page, size, 'record-dialog')
  await closeDialog(page, '登记回款')
  await page.locator('.logs .zvr-card-title button').click()
  await visibleDialog(page, '新增项目日志').waitFor()
  await shot(page, size, 'log-dialog')
  await closeDialog(page, '新增项目日志')
  await page.locator('.project-detail .actions button', { hasText: '编辑项目' }).click()
  await visibleDialog(page, '编辑项目').waitFor()
  await shot(page, size, 'project-edit-dialog')
  await closeDialog(page, '编辑项目')
  await page.locator('.plans .el-table__body-wrapper button', { hasText: '删除' }).first().click()
  await visibleBox(page).waitFor()
  await shot(page, size, 'plan-delete-confirm')
  await cancelBox(page)

  await go(page, `/projects/${busy.project}`, '.project-detail .facts .kv')
  await shotAll(page, size, 'project-detail-busy')

  const search = page.locator('.app-top .global-search input')
  await search.fill(LONG_NAME_KEYWORD)
  await search.press('Enter')
  await visibleDialog(page, '全局搜索结果').waitFor()
  await shot(page, size, 'search-customers')
  await visibleDialog(page, '全局搜索结果').locator('.el-tabs__item', { hasText: '项目' }).click()
  await shot(page, size, 'search-projects')
  await visibleDialog(page, '全局搜索结果').locator('.el-dialog__headerbtn').click()
  await visibleDialog(page, '全局搜索结果').waitFor({ state: 'hidden' })

  await go(page, '/tools', '.tools-view')
  await shotAll(page, size, 'tools')
  await page.locator('.tools-view button', { hasText: '新增员工账号' }).click()
  await visibleDialog(page, '新增员工账号').waitFor()
  await shot(page, size, 'account-new-dialog')
  await closeDialog(page, '新增员工账号')
  await page.locator('.tools-view button', { hasText: '重置密码' }).first().click()
  await page.locator('.el-dialog:visible').waitFor()
  await shot(page, size, 'account-reset-dialog')
  await page.locator('.el-dialog:visible .el-dialog__footer button', { hasText: '取消' }).click()

  await go(page, '/about', '.about-view, .main-area')
  await shot(page, size, 'about')
}

async function staffScreens(page, size, ids) {
  await page.goto(host.url)
  await signInAs(page, STAFF.username, STAFF.password)
  await dismissReminders(page)
  await shot(page, size, 'staff-dashboard')
  await go(page, `/customers/${ids.customerId}`, '.detail-refusal')
  await shot(page, size, 'staff-refused-customer')
  await go(page, `/projects/${ids.owing}`, '.detail-refusal')
  await shot(page, size, 'staff-refused-project')
}

const host = await startHost({ dataDir })
const browser = await launchBrowser()
try {
  await host.call('Login', 'admin', ADMIN_PASSWORD)
  const ids = await addLongValues(host)
  const busy = await busyRecords(host)
  for (const size of VIEWPORTS) {
    count = 0
    for (const screens of [adminScreens, staffScreens]) {
      const context = await browser.newContext({ viewport: size, locale: 'zh-CN' })
      const page = await context.newPage()
      page.on('pageerror', (error) => found.push(`page error: ${error.message}`))
      try {
        await screens(page, size, ids, busy)
      } finally {
        await context.close()
      }
    }
  }
  // The stress set's dashboard lists its oldest dues; a fresh ledger shows the longest ones there.
  const fresh = await startHost()
  try {
    await fresh.call('Login', 'admin', ADMIN_PASSWORD)
    await addLongValues(fresh)
    for (const size of VIEWPORTS) {
      const context = await browser.newContext({ viewport: size, locale: 'zh-CN' })
      const page = await context.newPage()
      try {
        await page.goto(fresh.url)
        await signInAs(page, 'admin', ADMIN_PASSWORD)
        await visibleDialog(page, '业务提醒').waitFor()
        await shot(page, size, 'longest-dashboard-reminders')
        await dismissReminders(page)
        await shot(page, size, 'longest-dashboard')
      } finally {
        await context.close()
      }
    }
  } finally {
    await fresh.stop()
  }
} finally {
  await browser.close()
  await host.stop()
  rmSync(dataDir, { recursive: true, force: true })
}

console.log(`\npictures in ${outDir}`)
if (found.length) {
  console.log(`amounts wrapped or cut (${found.length}):`)
  for (const problem of found) console.log(`  ${problem}`)
  process.exitCode = 1
} else {
  console.log('no amount wraps or is cut')
}

/** The heavy customer and project to show: those named, or the newest of the stress set's own. */
async function busyRecords(bridge) {
  const newest = async (operation, query) => (await bridge.call(operation, { page: 1, pageSize: 20, ...query })).list.at(-1).id
  return {
    customer: Number(busyCustomer) || (await newest('ListCustomers', { keyword: '', type: '', level: '' })),
    project: Number(busyProject) || (await newest('ListProjects', { keyword: '', status: '', customerId: 0 })),
  }
}

#!/usr/bin/env node
// Prints how long Chromium takes, against the real browser host, from pressing "登录" to a drawn
// home screen (counters, both reminder tables and the reminder dialog), and from pressing Enter in
// the top bar's search box to a drawn results dialog: median, fastest and slowest of several runs,
// each sign-in in a fresh browser context. Browser start-up and the ledger fill are not counted.
// It also prints when the receivables charts (a call of their own) are drawn after the press.
// Usage: node bench/frontend/dashboard-ready.mjs [--runs N] [--data-dir DIR] [--keyword TEXT]...
//   [--screenshot FILE] (a picture of the home screen after the timed runs)
//   Without --data-dir the host runs on a fresh directory filled through the bridge with 60 due
//   visits and 60 due instalments (both lists at their cap of 50, the tables on their first page of
//   ten). With it, the host opens that data set as it is (say, the stress set) and signs in as
//   admin with VELMORA_ADMIN_PASSWORD.
// Uses the host and browser helpers of the end-to-end tests (VELMORA_BROWSER_HOST, CHROMIUM).
import { existsSync } from 'node:fs'
import { execFileSync, spawn } from 'node:child_process'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

const e2eDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/e2e')
if (!existsSync(path.join(e2eDir, 'node_modules/playwright-core'))) {
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: e2eDir, stdio: 'inherit' })
}
const { startHost, hostBinary } = await import(path.join(e2eDir, 'support/host.js'))
const { launchBrowser, VIEWPORT } = await import(path.join(e2eDir, 'support/browser.js'))
const { ADMIN_PASSWORD, signIn } = await import(path.join(e2eDir, 'support/screens.js'))
const { addCustomer, addProject, fillDueLedger, localDate } = await import(path.join(e2eDir, 'support/dueLedger.js'))

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '9' },
    'data-dir': { type: 'string' },
    keyword: { type: 'string', multiple: true },
    screenshot: { type: 'string' },
  },
})
const runs = Number(options.runs)

/** The host on an existing data directory, left in place when it stops. */
async function hostOn(dataDir) {
  const child = spawn(hostBinary, ['--data-dir', dataDir], { stdio: ['ignore', 'pipe', 'inherit'] })
  const exited = new Promise((resolve) => child.once('exit', resolve))
  const address = await new Promise((resolve, reject) => {
    exited.then((code) => reject(new Error(`browser host ended early (${code})`)))
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^READY (http:\/\/127\.0\.0\.1:\d+\/) (\S+)$/.exec(line)
      if (match) resolve({ url: match[1] })
    })
  })
  return { ...address, stop: async () => (child.kill('SIGTERM'), await exited) }
}

/** Both lists at their cap of 50 rows: 60 more customers due for a visit, 60 more instalments. */
async function fillFullTables(host) {
  await fillDueLedger(host)
  for (let i = 0; i < 60; i += 1) {
    const customerId = await addCustomer(host, {
      name: `华东区域第${i + 1}号机电设备安装工程有限公司`,
      contactName: '张工',
      phone: `1380000${String(i).padStart(4, '0')}`,
      visits: [localDate(-(i % 40))],
    })
    await addProject(host, {
      customerId,
      projectName: `第${i + 1}期厂房机电安装`,
      contractNo: `HT-B-${i + 1}`,
      contractAmount: 100000 + i * 1000,
      plans: [[localDate(-(i % 30)), 50000]],
    })
  }
}

const dashboardDrawn = () => {
  const rows = (title) =>
    [...document.querySelectorAll('.main-area .zvr-card')]
      .find((card) => card.querySelector('.zvr-card-title')?.textContent.includes(title))
      ?.querySelectorAll('.el-table__body-wrapper tbody tr').length ?? 0
  const counters = [...document.querySelectorAll('.stats-grid .num')].map((n) => n.textContent.trim())
  const reminder = [...document.querySelectorAll('.el-dialog')].some(
    (d) => d.textContent.includes('业务提醒') && d.getBoundingClientRect().width > 0,
  )
  // Drawn once the answer is on screen: a counter off zero, rows or the dialog.
  const drawn = counters.length === 4 && counters[2] !== '0' && (reminder || (rows('待回访提醒') === 0 && rows('回款到期提醒') === 0))
  // When the bridge's answer had fully arrived, so the figure splits into waiting and drawing.
  const answered = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/bridge/GetDashboard')).at(-1)?.responseEnd
  return drawn ? { at: performance.now(), answered, visits: rows('待回访提醒'), payments: rows('回款到期提醒'), counters } : false
}

// The receivables charts come from a call of their own after the counters: drawn once both
// canvases are in the page (or the empty state is), with the customers owing most listed.
const chartsDrawn = () => {
  const canvases = document.querySelectorAll('.receivables .chart canvas').length
  const empty = document.querySelector('.receivables-empty')
  if (canvases < 2 && !empty) return false
  const answered = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/bridge/GetReceivableCharts')).at(-1)?.responseEnd
  return { at: performance.now(), answered, customers: document.querySelectorAll('.top-customers tbody tr').length }
}

const resultsDrawn = () => {
  const dialog = [...document.querySelectorAll('.el-dialog')].find(
    (d) => d.textContent.includes('全局搜索结果') && d.getBoundingClientRect().width > 0,
  )
  if (!dialog || dialog.dataset.benchSeen === window.__benchSearch) return false
  dialog.dataset.benchSeen = window.__benchSearch
  const tabs = [...dialog.querySelectorAll('.el-tabs__item')].map((t) => t.textContent.trim())
  return { at: performance.now(), tabs }
}

async function signInAndDraw(browser, url) {
  const context = await browser.newContext({ viewport: VIEWPORT, locale: 'zh-CN' })
  const page = await context.newPage()
  await page.goto(url)
  await signIn.username(page).fill('admin')
  await signIn.password(page).fill(ADMIN_PASSWORD)
  const pressedAt = await page.evaluate(() => new Promise((resolve) => {
    document.querySelector('.auth-box button[type=submit]').addEventListener('click', () => resolve(performance.now()), { once: true, capture: true })
    document.querySelector('.auth-box button[type=submit]').click()
  }))
  const start = process.hrtime.bigint()
  const drawn = await (await page.waitForFunction(dashboardDrawn, null, { polling: 'raf', timeout: 60_000 })).jsonValue()
  const wall = Number(process.hrtime.bigint() - start) / 1e6
  const charts = await (await page.waitForFunction(chartsDrawn, null, { polling: 'raf', timeout: 60_000 })).jsonValue()
  return {
    page, context, wall, inPage: drawn.at - pressedAt, answered: drawn.answered - pressedAt, drawing: drawn.at - drawn.answered, drawn,
    charts: { inPage: charts.at - pressedAt, chartsAnswered: charts.answered - pressedAt, customers: charts.customers },
  }
}

/** Past the reminder dialog, as a user would be before searching. */
async function dismissReminder(page) {
  const reminder = page.locator('.el-dialog:visible', { hasText: '业务提醒' })
  if ((await reminder.count()) === 0) return
  await reminder.getByRole('button', { name: '知道了' }).click()
  await reminder.waitFor({ state: 'detached' })
}

async function searchAndDraw(page, keyword) {
  const box = page.locator('.app-top .global-search input')
  await box.fill(keyword)
  const pressedAt = await page.evaluate(() => {
    window.__benchSearch = String(Math.random())
    return performance.now()
  })
  const start = process.hrtime.bigint()
  await box.press('Enter')
  const drawn = await (await page.waitForFunction(resultsDrawn, null, { polling: 'raf', timeout: 60_000 })).jsonValue()
  const wall = Number(process.hrtime.bigint() - start) / 1e6
  await page.keyboard.press('Escape')
  await page.waitForFunction(() => ![...document.querySelectorAll('.el-dialog')].some((d) => d.textContent.includes('全局搜索结果') && d.getBoundingClientRect().width > 0))
  return { wall, inPage: drawn.at - pressedAt, tabs: drawn.tabs }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`.padStart(11)
const WHAT = {
  inPage: 'press → drawn (page clock)',
  wall: 'press → drawn (driver clock)',
  answered: 'press → GetDashboard answered',
  drawing: 'GetDashboard answered → drawn',
  chartsAnswered: 'press → GetReceivableCharts answered',
}
function report(label, samples) {
  for (const key of Object.keys(WHAT).filter((k) => samples[0][k] !== undefined)) {
    const values = samples.map((sample) => sample[key])
    const what = WHAT[key]
    console.log(`${label.padEnd(30)} ${what.padEnd(30)} median${ms(median(values))}  min${ms(Math.min(...values))}  max${ms(Math.max(...values))}`)
  }
}

const host = options['data-dir'] ? await hostOn(options['data-dir']) : await startHost()
const browser = await launchBrowser()
try {
  if (!options['data-dir']) await fillFullTables(host)
  const keywords = options.keyword ?? ['有限公司', '恒远', '无此名称的客户']

  // One untimed round first, so the host's and the browser's first-request costs stay out.
  const warm = await signInAndDraw(browser, host.url)
  await dismissReminder(warm.page)
  for (const keyword of keywords) await searchAndDraw(warm.page, keyword)
  await warm.context.close()

  const dashboards = []
  const searches = new Map(keywords.map((k) => [k, []]))
  let shown
  for (let i = 0; i < runs; i += 1) {
    const run = await signInAndDraw(browser, host.url)
    dashboards.push(run)
    shown = run.drawn
    await dismissReminder(run.page)
    for (const keyword of keywords) {
      const result = await searchAndDraw(run.page, keyword)
      searches.get(keyword).push(result)
    }
    await run.context.close()
  }
  console.log(`dashboard and search drawn in Chromium (${browser.version()}), ${runs} runs, host ${host.url}`)
  console.log(`dashboard shows counters ${shown.counters.join(' / ')}, ${shown.visits} visit rows, ${shown.payments} payment rows`)
  report('sign-in → dashboard drawn', dashboards)
  report('sign-in → charts drawn', dashboards.map((run) => run.charts))
  if (options.screenshot) {
    const last = await signInAndDraw(browser, host.url)
    await dismissReminder(last.page)
    await last.page.waitForTimeout(400)
    await last.page.screenshot({ path: options.screenshot })
    await last.context.close()
    console.log(`screenshot: ${options.screenshot}`)
  }
  for (const [keyword, samples] of searches) report(`search "${keyword}" [${samples[0].tabs.join(' ')}]`, samples)
} finally {
  await browser.close()
  await host.stop()
}

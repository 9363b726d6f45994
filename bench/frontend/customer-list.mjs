#!/usr/bin/env node
// Prints how long the customer list takes in Chromium against the real browser host on the stress
// set, from the user's action to the answer drawn (the frame after the rows are in the page):
// opening the screen, turning to the next page, searching by keyword, sorting by each column both
// ways, and the project list's customer picker finding customer number 150,000 by its name
// (bench/frontend/drawn.mjs says when an answer counts as drawn). Each is timed in the
// page's own clock; the same list call made straight to the bridge is printed beside it, so the
// share of the service and of the page can be told apart. Median, fastest and slowest of the runs,
// for the administrator (all 200,000 customers) and a staff user (his own).
// Usage: node bench/frontend/customer-list.mjs [RUNS] [DATA_DIR]
// DATA_DIR defaults to BUILD/stress; a directory without velmora.db is filled by stress_generate
// first (BUILD is VELMORA_BUILD_DIR or build/). Uses the end-to-end helpers (VELMORA_BROWSER_HOST,
// CHROMIUM).
import { existsSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const e2eDir = path.join(repoRoot, 'tests/e2e')
if (!existsSync(path.join(e2eDir, 'node_modules/playwright-core'))) {
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: e2eDir, stdio: 'inherit' })
}
const buildDir = process.env.VELMORA_BUILD_DIR ?? path.join(repoRoot, 'build')
process.env.VELMORA_BROWSER_HOST ??= path.join(buildDir, 'tools/browser-host/velmora-browser-host')
const { startHost } = await import(path.join(e2eDir, 'support/host.js'))
const { launchBrowser, VIEWPORT } = await import(path.join(e2eDir, 'support/browser.js'))
const { ADMIN_PASSWORD } = await import(path.join(e2eDir, 'support/screens.js'))
const { signInAs } = await import(path.join(e2eDir, 'support/ledger.js'))
const { noteBridgeAnswers, timeDrawn } = await import('./drawn.mjs')

const runs = Number(process.argv[2] ?? 9)
const dataDir = path.resolve(process.argv[3] ?? path.join(buildDir, 'stress'))
if (!existsSync(path.join(dataDir, 'velmora.db'))) {
  console.log(`filling the stress set into ${dataDir}`)
  execFileSync(path.join(buildDir, 'bench/stress/stress_generate'), ['--data-dir', dataDir], { stdio: 'inherit' })
}

// Keywords of the stress set's names, contacts and phones: a common one, a rare one, a phone part.
const KEYWORDS = ['建设', '精密', '0755']
// Each sortable column both ways; the last click of a column's caret leaves it sorted that way.
const SORTS = [['客户名称', 'ascending'], ['客户名称', 'descending'], ['下次回访', 'ascending'], ['下次回访', 'descending']]

const LIST = { root: '.customer-list', op: 'ListCustomers', name: 'name' }

/** Runs one user action in the page and answers the milliseconds until its answer is drawn. */
async function timeInPage(page, action, arg) {
  if (action === 'open') {
    return timeDrawn(page, LIST, () => page.evaluate(() => (window.location.hash = '#/customers')))
  }
  if (action === 'next') {
    return timeDrawn(page, LIST, () => page.locator('.customer-list .pager button').last().click())
  }
  if (action === 'sort') {
    // A click on the column's caret for that direction, as the user would.
    const [label, order] = arg
    const header = page.locator('.customer-list .el-table__header th', { hasText: label })
    return timeDrawn(page, LIST, () => header.locator(`.sort-caret.${order}`).click())
  }
  const input = page.locator('.customer-list .keyword input')
  await input.fill(arg)
  return timeDrawn(page, LIST, () => input.press('Enter'))
}

/**
 * The project list's customer picker: from typing a customer's full name to its option drawn in
 * the picker's list (and a frame painted after that).
 */
async function timePicker(page, name) {
  await page.evaluate(() => (window.location.hash = '#/projects'))
  await page.locator('.project-list .customer-picker').waitFor()
  const input = page.locator('.project-list .customer-picker input')
  await input.click()
  const start = await page.evaluate(() => performance.now())
  await input.fill(name)
  await page.waitForFunction(
    (name) =>
      [...document.querySelectorAll('.el-select-dropdown__item')].some((o) => o.offsetParent && o.textContent.trim() === name),
    name,
    { polling: 'raf' },
  )
  const drawn = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))))
  await input.fill('')
  await page.keyboard.press('Escape')
  return drawn - start
}

async function bridgeTime(host, query) {
  const start = process.hrtime.bigint()
  const result = await host.call('ListCustomers', { keyword: '', type: '', level: '', page: 1, pageSize: 20, ...query })
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, total: result.total }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`.padStart(10)
const line = (label, values) =>
  console.log(`  ${label.padEnd(38)} median${ms(median(values))}  min${ms(Math.min(...values))}  max${ms(Math.max(...values))}`)

async function measureAs(browser, host, username, password) {
  const context = await browser.newContext({ viewport: VIEWPORT, locale: 'zh-CN' })
  await noteBridgeAnswers(context)
  const page = await context.newPage()
  await page.goto(host.url)
  await signInAs(page, username, password)
  // One untimed round first, so the first visit's chunk download and the host's start-up costs
  // do not land on run 1.
  await timeInPage(page, 'open')
  const samples = { open: [], next: [], search: [], bridgeFirst: [], bridgeNext: [], bridgeSearch: [], picker: [] }
  const sorts = Object.fromEntries(SORTS.map(([label, order]) => [`${label} ${order}`, []]))
  // Customer number 150,000, when this user may see it.
  const far = await host.call('GetCustomer', 150000).catch(() => null)
  let total = 0
  for (let i = 0; i < runs; i += 1) {
    await page.evaluate(() => (window.location.hash = '#/about'))
    await page.waitForFunction(() => !document.querySelector('.customer-list'))
    samples.open.push(await timeInPage(page, 'open'))
    samples.next.push(await timeInPage(page, 'next'))
    const keyword = KEYWORDS[i % KEYWORDS.length]
    samples.search.push(await timeInPage(page, 'search', keyword))
    await timeInPage(page, 'search', '')
    for (const sort of SORTS) sorts[`${sort[0]} ${sort[1]}`].push(await timeInPage(page, 'sort', sort))
    if (far) samples.picker.push(await timePicker(page, far.name))
  }
  await context.close()
  // The page has gone; the bridge still acts as the same user (one signed-in user per back end).
  for (let i = 0; i < runs; i += 1) {
    const first = await bridgeTime(host, {})
    total = first.total
    samples.bridgeFirst.push(first.ms)
    samples.bridgeNext.push((await bridgeTime(host, { page: 2 })).ms)
    samples.bridgeSearch.push((await bridgeTime(host, { keyword: KEYWORDS[i % KEYWORDS.length] })).ms)
  }
  console.log(`${username}: ${total} customers visible`)
  line('open the list → page 1 drawn', samples.open)
  line('"›" → page 2 drawn', samples.next)
  line(`search (${KEYWORDS.join(' / ')}) → drawn`, samples.search)
  for (const [label, values] of Object.entries(sorts)) line(`sort by ${label} → drawn`, values)
  if (far) line(`picker: "${far.name}" (no. 150000) → shown`, samples.picker)
  line('bridge ListCustomers page 1', samples.bridgeFirst)
  line('bridge ListCustomers page 2', samples.bridgeNext)
  line('bridge ListCustomers keyword', samples.bridgeSearch)
}

const host = await startHost({ dataDir })
const browser = await launchBrowser()
try {
  console.log(`customer list in Chromium (${browser.version()}) on ${dataDir}, ${runs} runs`)
  await measureAs(browser, host, 'admin', ADMIN_PASSWORD)
  await measureAs(browser, host, 'staff01', 'stress123')
} finally {
  await browser.close()
  await host.stop()
}

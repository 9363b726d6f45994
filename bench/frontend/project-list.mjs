#!/usr/bin/env node
// Prints how long the project list takes in Chromium on the stress set, from the user's action to
// the answer drawn in the table: opening the screen, turning a page and searching by keyword.
// Usage: node bench/frontend/project-list.mjs [RUNS]
// Environment: VELMORA_BROWSER_HOST, CHROMIUM (as for the end-to-end tests); STRESS_GENERATE (the
// generator, default build/bench/stress/stress_generate); STRESS_DIR, a data directory that already
// holds a stress set (otherwise one is generated at STRESS_SCALE, default 1, and removed after).
import { existsSync } from 'node:fs'
import { mkdtemp, rm } from 'node:fs/promises'
import { execFileSync, spawn } from 'node:child_process'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const e2eDir = path.join(repoRoot, 'tests/e2e')
if (!existsSync(path.join(e2eDir, 'node_modules/playwright-core'))) {
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: e2eDir, stdio: 'inherit' })
}
const { hostBinary } = await import(path.join(e2eDir, 'support/host.js'))
const { launchBrowser, openPage } = await import(path.join(e2eDir, 'support/browser.js'))
const { ADMIN_PASSWORD } = await import(path.join(e2eDir, 'support/screens.js'))
const { signInAs } = await import(path.join(e2eDir, 'support/projectLedger.js'))

const runs = Number(process.argv[2] ?? 9)
const generator = process.env.STRESS_GENERATE ?? path.join(repoRoot, 'build/bench/stress/stress_generate')
const KEYWORD = '医院'

/** The browser host on an existing data directory; answers its address and a stop function. */
async function hostOn(dataDir) {
  const child = spawn(hostBinary, ['--data-dir', dataDir], { stdio: ['ignore', 'pipe', 'inherit'] })
  const exited = new Promise((resolve) => child.once('exit', resolve))
  const url = await new Promise((resolve, reject) => {
    child.once('error', reject)
    exited.then((code) => reject(new Error(`browser host ended early (${code})`)))
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^READY (http:\/\/127\.0\.0\.1:\d+\/) \S+$/.exec(line)
      if (match) resolve(match[1])
    })
  })
  return { url, stop: () => (child.kill('SIGTERM'), exited) }
}

/**
 * Runs the action and answers how long (page clock) until the answer is drawn: the table shows
 * `rows` rows, a first row other than `notFirst`, under a pager that holds `pager` (and not
 * `notPager`); and until the kit's loading cover has faded out as well (a 0.3 s fade of its own).
 */
async function timed(page, action, drawn) {
  const start = await page.evaluate(() => {
    performance.clearResourceTimings()
    return performance.now()
  })
  await action()
  const answered = await page.waitForFunction(
    ({ rows, pager, notPager, notFirst }) => {
      const shown = [...document.querySelectorAll('.project-list .el-table__body-wrapper tbody tr')]
      const text = (document.querySelector('.project-list .pager')?.textContent ?? '').replace(/\s+/g, ' ')
      const first = shown[0]?.textContent ?? ''
      const ready =
        shown.length === rows && text.includes(pager) && !(notPager && text.includes(notPager)) && first !== notFirst
      return ready ? performance.now() : false
    },
    drawn,
    { polling: 'raf' },
  )
  // The condition is seen in a frame's rAF, before that frame is painted: the task after the
  // next rAF runs once the frame holding the rows is out.
  const painted = await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))),
  )
  const uncovered = await page.waitForFunction(
    () => (document.querySelector('.project-list .el-loading-mask:not([style*="display: none"])') ? false : performance.now()),
    null,
    { polling: 'raf' },
  )
  // The share of the service: the ListProjects request from its start to its last byte.
  const call = await page.evaluate(() => {
    const entry = performance.getEntriesByType('resource').findLast((e) => e.name.endsWith('/bridge/ListProjects'))
    return entry ? entry.responseEnd - entry.startTime : NaN
  })
  await answered.dispose()
  return { drawn: painted - start, uncovered: (await uncovered.jsonValue()) - start, call }
}

const firstRow = (page) => page.locator('.project-list .el-table__body-wrapper tbody tr').first().textContent()

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`.padStart(11)

const ownSet = !process.env.STRESS_DIR
const dataDir = process.env.STRESS_DIR ?? (await mkdtemp(path.join(tmpdir(), 'zvr_bench_')))
if (ownSet) {
  execFileSync(generator, ['--data-dir', dataDir, '--scale', process.env.STRESS_SCALE ?? '1'], { stdio: ['ignore', 'ignore', 'inherit'] })
}
const host = await hostOn(dataDir)
const browser = await launchBrowser()
try {
  const { page, context } = await openPage(browser)
  await page.goto(host.url)
  await signInAs(page, 'admin', ADMIN_PASSWORD)
  // On a ledger with visits and instalments due the home screen shows its reminder dialog at every
  // opening; it is closed before the sidebar is used.
  const reminder = page.getByRole('dialog', { name: '业务提醒' })
  const closeReminder = () =>
    reminder
      .waitFor({ timeout: 5000 })
      .then(() => reminder.getByRole('button', { name: '知道了' }).click())
      .then(() => reminder.waitFor({ state: 'hidden' }))
      .catch(() => {})
  await closeReminder()

  const samples = { open: [], 'next page': [], search: [] }
  let allProjects = ''
  for (let i = 0; i <= runs; i += 1) {
    await page.locator('.sidebar .side-item', { hasText: '首页仪表盘' }).click()
    await page.waitForURL((url) => url.hash === '#/dashboard')
    await closeReminder()
    const open = await timed(page, () => page.locator('.sidebar .side-item', { hasText: '项目台账' }).click(), {
      rows: 20,
      pager: '1 / ',
    })
    allProjects = (await page.locator('.project-list .pager span').first().innerText()).trim()
    const next = await timed(page, () => page.locator('.project-list .pager button', { hasText: '›' }).click(), {
      rows: 20,
      pager: '2 / ',
      notFirst: await firstRow(page),
    })
    const box = page.getByPlaceholder('搜索项目 / 合同号')
    await box.fill(KEYWORD)
    const search = await timed(page, () => box.press('Enter'), {
      rows: 20,
      pager: '1 / ',
      notPager: allProjects,
      notFirst: await firstRow(page),
    })
    // The first round warms the caches and is not counted.
    if (i === 0) continue
    samples.open.push(open)
    samples['next page'].push(next)
    samples.search.push(search)
  }
  const found = (await page.locator('.project-list .pager span').first().innerText()).trim()
  console.log(`project list in Chromium (${browser.version()}) on ${dataDir}: all projects ${allProjects}, "${KEYWORD}" ${found}`)
  console.log(`${runs} runs; from the click or Enter (page clock)`)
  for (const [label, values] of Object.entries(samples)) {
    for (const key of ['drawn', 'uncovered', 'call']) {
      const figures = values.map((value) => value[key])
      const what = { drawn: 'answer drawn', uncovered: 'cover faded', call: 'ListProjects' }[key]
      console.log(
        `${label.padEnd(10)} ${what.padEnd(13)} median${ms(median(figures))}  min${ms(Math.min(...figures))}  max${ms(Math.max(...figures))}`,
      )
    }
  }
  await context.close()
} finally {
  await browser.close()
  await host.stop()
  if (ownSet) await rm(dataDir, { recursive: true, force: true })
}

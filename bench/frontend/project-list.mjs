#!/usr/bin/env node
// Prints how long the project list takes in Chromium, from the user's action to the answer drawn in
// the table, on a large ledger: opening the screen, turning a page and searching by keyword. The
// ledger (50,000 projects over 200,000 customers, 300,000 payment plans and 300,000 payment
// records) is written straight into the host's database before the screens are used.
// Usage: node bench/frontend/project-list.mjs [RUNS]
// Uses the host and browser helpers of the end-to-end tests (VELMORA_BROWSER_HOST, CHROMIUM).
import { existsSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const e2eDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/e2e')
if (!existsSync(path.join(e2eDir, 'node_modules/playwright-core'))) {
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: e2eDir, stdio: 'inherit' })
}
const { startHost } = await import(path.join(e2eDir, 'support/host.js'))
const { launchBrowser, openPage } = await import(path.join(e2eDir, 'support/browser.js'))
const { ADMIN_PASSWORD } = await import(path.join(e2eDir, 'support/screens.js'))
const { signInAs } = await import(path.join(e2eDir, 'support/ledger.js'))

const runs = Number(process.argv[2] ?? 9)
const SIZES = { customers: 200_000, projects: 50_000, plans: 300_000, records: 300_000 }

// Generated in SQL so the set is made in seconds; the names carry a searchable word in a few rows.
const FILL = `
PRAGMA journal_mode = WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SIZES.customers})
INSERT INTO customer (name, type, level, owner_user_id) SELECT '客户' || i || '号建设有限公司', '工程客户', 'B', 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SIZES.projects})
INSERT INTO project (customer_id, project_name, contract_no, contract_amount, sign_date, owner_user_id, status)
SELECT 1 + (i * 7) % ${SIZES.customers},
       CASE WHEN i % 1000 = 0 THEN '滨江花园' ELSE '城市更新' END || '项目第' || i || '期工程',
       'HT-' || i, 10000 + (i % 97) * 1000, '2026-01-01', 1,
       CASE i % 4 WHEN 0 THEN '洽谈中' WHEN 1 THEN '执行中' WHEN 2 THEN '已完工' ELSE '暂停' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SIZES.plans})
INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) SELECT 1 + i % ${SIZES.projects}, '2026-06-01', 3000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SIZES.records})
INSERT INTO project_payment_record (project_id, real_date, real_amount, remark) SELECT 1 + i % ${SIZES.projects}, '2026-03-01', 2500, '' FROM n;
COMMIT;
`

/**
 * Runs the action and answers how long until the table shows `drawn.rows` rows and the pager holds
 * `drawn.pager` (page clock).
 */
async function timed(page, action, drawn) {
  const start = await page.evaluate(() => performance.now())
  await action()
  const end = await page.waitForFunction(
    ({ rows, pager }) => {
      const loading = document.querySelector('.project-list .el-loading-mask:not([style*="display: none"])')
      const shown = document.querySelectorAll('.project-list .el-table__body-wrapper tbody tr').length
      const text = (document.querySelector('.project-list .pager')?.textContent ?? '').replace(/\s+/g, ' ')
      return !loading && shown === rows && text.includes(pager) ? performance.now() : false
    },
    drawn,
    { polling: 'raf' },
  )
  return (await end.jsonValue()) - start
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`.padStart(11)

const host = await startHost()
const browser = await launchBrowser()
try {
  execFileSync('sqlite3', [path.join(host.dataDir, 'velmora.db')], { input: FILL })
  const { page, context } = await openPage(browser)
  await page.goto(host.url)
  await signInAs(page, 'admin', ADMIN_PASSWORD)

  const samples = { open: [], 'next page': [], search: [] }
  for (let i = 0; i <= runs; i += 1) {
    await page.locator('.sidebar .side-item', { hasText: '首页仪表盘' }).click()
    await page.waitForURL((url) => url.hash === '#/dashboard')
    const open = await timed(
      page,
      () => page.locator('.sidebar .side-item', { hasText: '项目台账' }).click(),
      { rows: 20, pager: `1 / ${SIZES.projects / 20}` },
    )
    const next = await timed(
      page,
      () => page.locator('.project-list .pager button', { hasText: '›' }).click(),
      { rows: 20, pager: '2 / ' },
    )
    const box = page.getByPlaceholder('搜索项目 / 合同号')
    await box.fill('滨江花园')
    const search = await timed(page, () => box.press('Enter'), { rows: 20, pager: `共 ${SIZES.projects / 1000} 条` })
    // The first round warms the caches and is not counted.
    if (i === 0) continue
    samples.open.push(open)
    samples['next page'].push(next)
    samples.search.push(search)
  }
  console.log(
    `project list in Chromium (${browser.version()}), ${SIZES.projects} projects, ${SIZES.customers} customers, ` +
      `${SIZES.records} payment records, ${runs} runs; action → answer drawn (page clock)`,
  )
  for (const [label, values] of Object.entries(samples)) {
    console.log(`${label.padEnd(10)} median${ms(median(values))}  min${ms(Math.min(...values))}  max${ms(Math.max(...values))}`)
  }
  await context.close()
} finally {
  await browser.close()
  await host.stop()
}

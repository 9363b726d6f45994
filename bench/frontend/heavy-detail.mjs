#!/usr/bin/env node
// Prints how long the two detail screens take in Chromium against the real browser host, from the
// address naming the record to its answer drawn (every table of the screen has its rows in the page,
// no loading cover shows, and a frame has been painted after that), for a heavy record and a light
// one: a customer with 2,000 follow-ups, 300 quotations and 60 projects, and a project with 600
// instalments, 600 receipts, 600 log entries and 150 attachments. The same detail call made
// straight to the bridge is printed beside it, so the share of the service and of the page can be
// told apart. Median, fastest and slowest of the runs.
// Usage: node bench/frontend/heavy-detail.mjs [RUNS] [DATA_DIR]
// DATA_DIR (default BUILD/heavy-detail) is filled through the bridge first when it holds no ledger
// (BUILD is VELMORA_BUILD_DIR or build/). Uses the end-to-end helpers (VELMORA_BROWSER_HOST, CHROMIUM).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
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

const runs = Number(process.argv[2] ?? 9)
const dataDir = path.resolve(process.argv[3] ?? path.join(buildDir, 'heavy-detail'))
const idsFile = path.join(dataDir, 'heavy-detail-ids.json')

const HEAVY = { follows: 2000, quotes: 300, projects: 60, plans: 600, records: 600, logs: 600, attachments: 150 }
const pad = (n) => String(n).padStart(2, '0')
const dateOf = (n) => `20${pad(20 + Math.floor(n / 336))}-${pad(1 + (Math.floor(n / 28) % 12))}-${pad(1 + (n % 28))}`

/** Fills the ledger through the bridge, as the screens would, and answers the ids to open. */
async function fill(host) {
  await host.call('Login', 'admin', ADMIN_PASSWORD)
  const customer = (name) =>
    host.call('SaveCustomer', { name, contactName: '欧阳晓峰', phone: '13812345678', type: '工程客户', level: 'A', address: '上海市浦东新区张江高科技园区碧波路690号', source: '展会', tags: '重点客户', remark: '' })
  const heavyCustomer = await customer('上海浦江城市建设投资发展（集团）股份有限公司第三工程分公司')
  const lightCustomer = await customer('杭州西溪数字科技有限公司')
  for (let i = 0; i < HEAVY.follows; i += 1) {
    await host.call('AddFollow', {
      customerId: heavyCustomer,
      followType: ['电话', '微信', '上门'][i % 3],
      content: `第${i + 1}次沟通：确认二期管廊施工图纸的修改意见，约定下周一到现场复核管线走向并会签变更单`,
      nextVisitTime: i % 4 === 0 ? dateOf(i) : '',
      attachmentPath: '',
    })
  }
  for (let i = 0; i < HEAVY.quotes; i += 1) {
    await host.call('AddQuote', { customerId: heavyCustomer, quoteName: `综合管廊二期报价方案第${i + 1}版`, quoteAmount: 1000000 + i * 1234.56, quoteDate: dateOf(i), version: `V${i + 1}`, filePath: '' })
  }
  let heavyProject = 0
  for (let i = 0; i < HEAVY.projects; i += 1) {
    const id = await host.call('SaveProject', { customerId: heavyCustomer, projectName: `华东区域城市更新示范片区综合管廊${i + 1}期工程`, contractNo: `HT-2025-${1000 + i}`, contractAmount: 98765432.1 + i, signDate: dateOf(i), status: '执行中', remark: '' })
    if (i === 0) heavyProject = id
  }
  await host.call('AddFollow', { customerId: lightCustomer, followType: '电话', content: '初次电话沟通，了解需求', nextVisitTime: '', attachmentPath: '' })
  await host.call('AddQuote', { customerId: lightCustomer, quoteName: '弱电工程报价', quoteAmount: 86500.5, quoteDate: '2025-02-20', version: 'V1', filePath: '' })
  const lightProject = await host.call('SaveProject', { customerId: lightCustomer, projectName: '西溪园区智慧楼宇弱电工程', contractNo: 'HT-2025-2', contractAmount: 86500.5, signDate: '2025-03-01', status: '执行中', remark: '' })
  await host.call('AddPaymentPlan', { projectId: lightProject, planDate: '2025-04-01', planAmount: 86500.5 })
  for (let i = 0; i < HEAVY.plans; i += 1) await host.call('AddPaymentPlan', { projectId: heavyProject, planDate: dateOf(i), planAmount: 150000 + i })
  for (let i = 0; i < HEAVY.records; i += 1) {
    await host.call('AddPaymentRecord', { projectId: heavyProject, realDate: dateOf(i), realAmount: 100000 + i * 0.01, remark: `第${i + 1}笔进度款，银行转账` })
  }
  for (let i = 0; i < HEAVY.logs; i += 1) {
    await host.call('AddProjectLog', { projectId: heavyProject, content: `第${i + 1}次现场巡检：管廊主体结构浇筑完成，防水层验收通过`, attachmentPath: '' })
  }
  const source = path.join(dataDir, '..', 'heavy-detail-source.pdf')
  writeFileSync(source, Buffer.alloc(2048, 7))
  for (let i = 0; i < HEAVY.attachments; i += 1) await host.call('UploadProjectAttachment', heavyProject, source)
  return { heavyCustomer, lightCustomer, heavyProject, lightProject }
}

// The tables each screen draws, and the cover over it while it loads.
const SCREENS = {
  customer: { root: '.customer-detail', tables: ['.follows-card', '.quotes-card', '.projects-card'] },
  project: { root: '.project-detail', tables: ['.plans', '.records', '.logs', '.attachments'] },
}

/** Opens `#/route` from the about screen and answers the milliseconds until it is drawn. */
async function timeOpen(page, route, screen) {
  await page.evaluate(() => (window.location.hash = '#/about'))
  await page.waitForFunction((root) => !document.querySelector(root), screen.root)
  return page.evaluate(
    async ({ route, screen }) => {
      const rows = (card) => document.querySelectorAll(`${screen.root} ${card} .el-table__body-wrapper tbody tr`).length
      const busy = () => [...document.querySelectorAll(`${screen.root} .el-loading-mask`)].some((m) => m.offsetParent)
      const done = () => document.querySelector(screen.root) && screen.tables.every((card) => rows(card) > 0) && !busy()
      const start = performance.now()
      window.location.hash = `#/${route}`
      await new Promise((resolve) => {
        const check = () => {
          if (done()) {
            observer.disconnect()
            resolve()
          }
        }
        const observer = new MutationObserver(check)
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
        check()
      })
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
      return performance.now() - start
    },
    { route, screen },
  )
}

async function bridgeTime(host, name, id) {
  const start = process.hrtime.bigint()
  await host.call(name, id)
  return Number(process.hrtime.bigint() - start) / 1e6
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`.padStart(10)
const line = (label, values) =>
  console.log(`  ${label.padEnd(46)} median${ms(median(values))}  min${ms(Math.min(...values))}  max${ms(Math.max(...values))}`)

mkdirSync(dataDir, { recursive: true })
const host = await startHost({ dataDir })
const browser = await launchBrowser()
try {
  let ids
  if (existsSync(idsFile)) {
    ids = JSON.parse(readFileSync(idsFile, 'utf8'))
  } else {
    console.log(`filling the heavy records into ${dataDir}`)
    ids = await fill(host)
    writeFileSync(idsFile, JSON.stringify(ids))
  }
  console.log(`detail screens in Chromium (${browser.version()}) on ${dataDir}, ${runs} runs`)
  const context = await browser.newContext({ viewport: VIEWPORT, locale: 'zh-CN' })
  const page = await context.newPage()
  await page.goto(host.url)
  await signInAs(page, 'admin', ADMIN_PASSWORD)
  const cases = [
    [`customer, ${HEAVY.follows} follow-ups → drawn`, `customers/${ids.heavyCustomer}`, SCREENS.customer, 'GetCustomerDetail', ids.heavyCustomer],
    ['customer, 1 follow-up → drawn', `customers/${ids.lightCustomer}`, SCREENS.customer, 'GetCustomerDetail', ids.lightCustomer],
    [`project, ${HEAVY.plans}+${HEAVY.records}+${HEAVY.logs}+${HEAVY.attachments} rows → drawn`, `projects/${ids.heavyProject}`, SCREENS.project, 'GetProjectDetail', ids.heavyProject],
  ]
  // One untimed round first, so the first visit's chunk downloads do not land on run 1.
  for (const [, route, screen] of cases) await timeOpen(page, route, screen)
  const samples = cases.map(() => ({ page: [], bridge: [] }))
  for (let i = 0; i < runs; i += 1) {
    for (const [k, [, route, screen]] of cases.entries()) samples[k].page.push(await timeOpen(page, route, screen))
  }
  await context.close()
  for (let i = 0; i < runs; i += 1) {
    for (const [k, [, , , name, id]] of cases.entries()) samples[k].bridge.push(await bridgeTime(host, name, id))
  }
  for (const [k, [label, , , name]] of cases.entries()) {
    line(label, samples[k].page)
    line(`  bridge ${name}`, samples[k].bridge)
  }
} finally {
  await browser.close()
  await host.stop()
}

#!/usr/bin/env node
// Prints how long Chromium takes from opening the page to a usable sign-in form, against the real
// browser host: median, fastest and slowest of several runs, each in a fresh browser context (cold
// cache) and again on a reload (warm cache). Browser start-up is not counted.
// Usage: node bench/frontend/sign-in-ready.mjs [RUNS]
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
const { launchBrowser, VIEWPORT } = await import(path.join(e2eDir, 'support/browser.js'))

const runs = Number(process.argv[2] ?? 9)

/** Waits until the form can be typed into and submitted; answers the page's own clock then. */
async function formUsable(page) {
  const handle = await page.waitForFunction(
    () => {
      const name = document.querySelector('.auth-box input[placeholder="请输入账号"]')
      const button = document.querySelector('.auth-box button[type=submit]')
      const shown = (el) => el && !el.disabled && el.getBoundingClientRect().width > 0
      return shown(name) && shown(button) && name.value === 'admin' ? performance.now() : false
    },
    null,
    { polling: 'raf' },
  )
  return handle.jsonValue()
}

async function measure(page, open) {
  const start = process.hrtime.bigint()
  await open()
  const inPage = await formUsable(page)
  return { wall: Number(process.hrtime.bigint() - start) / 1e6, inPage }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`.padStart(11)
function report(label, samples) {
  for (const key of ['wall', 'inPage']) {
    const values = samples.map((sample) => sample[key])
    const what = key === 'wall' ? 'goto → form usable (driver clock)' : 'navigation start → form usable (page clock)'
    console.log(
      `${label.padEnd(7)} ${what.padEnd(46)} median${ms(median(values))}  min${ms(Math.min(...values))}  max${ms(Math.max(...values))}`,
    )
  }
}

const host = await startHost()
const browser = await launchBrowser()
try {
  // One untimed visit first, so the host's own first-request costs do not land on run 1.
  const warmUp = await browser.newContext({ viewport: VIEWPORT })
  const warmUpPage = await warmUp.newPage()
  await warmUpPage.goto(host.url)
  await formUsable(warmUpPage)
  await warmUp.close()

  const cold = []
  const warm = []
  for (let i = 0; i < runs; i += 1) {
    const context = await browser.newContext({ viewport: VIEWPORT })
    const page = await context.newPage()
    cold.push(await measure(page, () => page.goto(host.url, { waitUntil: 'commit' })))
    warm.push(await measure(page, () => page.reload({ waitUntil: 'commit' })))
    await context.close()
  }
  console.log(`sign-in screen ready in Chromium (${browser.version()}), ${runs} runs, host ${host.url}`)
  report('cold', cold)
  report('warm', warm)
} finally {
  await browser.close()
  await host.stop()
}

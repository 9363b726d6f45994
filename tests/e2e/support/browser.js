// Debian's Chromium driven headless, one page per test group, with its bridge calls recorded.
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
export const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(repoRoot, 'build/screenshots')
export const VIEWPORT = { width: 1180, height: 800 }

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Tests run as root, where Chromium's own sandbox cannot start.
    args: ['--no-sandbox'],
  })
}

/**
 * A fresh page (its own context, so nothing is shared with other pages) that records the names of
 * the operations it sends to the bridge, and any script error or refused resource.
 */
export async function openPage(browser) {
  const context = await browser.newContext({ viewport: VIEWPORT, locale: 'zh-CN' })
  const page = await context.newPage()
  const bridgeCalls = []
  const problems = []
  page.on('request', (request) => {
    const { pathname } = new URL(request.url())
    if (pathname.startsWith('/bridge/')) bridgeCalls.push(decodeURIComponent(pathname.slice('/bridge/'.length)))
  })
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  return { page, context, bridgeCalls, problems }
}

export async function saveScreenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true })
  const file = path.join(screenshotDir, name)
  await page.screenshot({ path: file })
  return file
}

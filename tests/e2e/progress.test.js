// Progress and cancel on a large ledger (the stress set: 200,000 customers): the bar of the customer
// export and of a backup moves with its figure, a cancel leaves no file, and a double click on an
// export asks for one file. The set is made by the stress generator unless STRESS_DATA_DIR names one.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, describe, test } from 'node:test'
import { busyCore, lastCore, startHost } from './support/host.js'
import { launchBrowser, openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, typeAddress, waitForRoute } from './support/screens.js'
import { scriptDialogs, signInAs } from './support/ledger.js'
import { askedDialogs } from './support/projectLedger.js'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const generator = process.env.STRESS_GENERATE ?? path.join(repoRoot, 'build/bench/stress/stress_generate')

const session = { host: undefined, browser: undefined, dataDir: '', made: false, out: '' }

before(async () => {
  session.dataDir = process.env.STRESS_DATA_DIR ?? ''
  if (!session.dataDir) {
    session.dataDir = await mkdtemp(path.join(tmpdir(), 'zvr_progress_'))
    session.made = true
    execFileSync(generator, ['--data-dir', session.dataDir], { stdio: 'ignore' })
  }
  session.out = await mkdtemp(path.join(tmpdir(), 'zvr_progress_out_'))
  session.host = await startHost({ dataDir: session.dataDir, core: lastCore })
  session.browser = await launchBrowser()
})
after(async () => {
  await session.browser?.close()
  await session.host?.stop()
  await rm(session.out, { recursive: true, force: true })
  if (session.made) await rm(session.dataDir, { recursive: true, force: true })
})

async function openAsAdmin(route) {
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAs(opened.page, 'admin', ADMIN_PASSWORD)
  await opened.page.locator('.el-message').waitFor({ state: 'detached' })
  await typeAddress(opened.page, route)
  await waitForRoute(opened.page, route)
  return opened
}

const toast = (page, text) => page.locator('.el-message:not(.el-message-fade-leave-active)').filter({ hasText: text })

/** The bar's percent and figure as the page shows them, sampled until the bar goes. */
async function sampleBar(page, root, { onSample } = {}) {
  const samples = []
  const bar = page.locator(`${root} .work-progress`)
  await bar.waitFor({ timeout: 20_000 })
  for (;;) {
    const seen = await page.evaluate((selector) => {
      const el = document.querySelector(selector)
      if (!el) return null
      const inner = el.querySelector('.el-progress-bar__inner')
      return { width: inner ? parseFloat(inner.style.width) || 0 : 0, figure: el.querySelector('.work-figure')?.textContent ?? '' }
    }, `${root} .work-progress`)
    if (!seen) return samples
    samples.push(seen)
    if (onSample && (await onSample(seen, samples))) return samples
    await page.waitForTimeout(100)
  }
}

const filesIn = (dir) => (existsSync(dir) ? readdirSync(dir) : [])

// A workbook of `count` customers under the template's header, written by openpyxl (too many rows
// to hand over on a command line).
function writeImportBook(file, count) {
  const program = [
    'import sys, openpyxl',
    'b = openpyxl.Workbook(write_only=True); s = b.create_sheet("客户导入模板")',
    's.append(["客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "备注"])',
    'for i in range(int(sys.argv[2])): s.append([f"进度导入A·华东建设工程有限公司{i}", "工程客户", "王工", "13800000000"])',
    'b.save(sys.argv[1])',
  ].join('\n')
  execFileSync('/usr/bin/python3', ['-c', program, file, String(count)])
  return file
}

describe('progress on the stress set', () => {
  test('the customer export shows its rows moving to 200,000 and answers them all', async () => {
    const release = busyCore(lastCore)
    try {
      const { page, context, problems } = await openAsAdmin('/customers')
      const target = path.join(session.out, '客户清单.xlsx')
      await scriptDialogs(session.host, [target])
      const asked = (await askedDialogs(session.host)).length
      const button = page.locator('.customer-list .toolbar .el-button').filter({ hasText: '导出Excel' })
      // A double click starts one export and asks for one file.
      await button.dblclick()
      let pictured = false
      const samples = await sampleBar(page, '.customer-list', {
        onSample: async (seen) => {
          if (!pictured && seen.width >= 30 && seen.width <= 80) {
            pictured = true
            await saveScreenshot(page, 'progress-customer-export.png')
          }
          return false
        },
      })
      await toast(page, '导出成功，共').waitFor({ timeout: 60_000 })
      assert.equal((await askedDialogs(session.host)).length, asked + 1, 'one save dialog for a double click')
      const widths = [...new Set(samples.map((s) => s.width))]
      assert.ok(widths.filter((w) => w > 0 && w < 100).length >= 3, `the bar moved: ${JSON.stringify(widths)}`)
      for (let i = 1; i < samples.length; i += 1) assert.ok(samples[i].width >= samples[i - 1].width, 'never falls back')
      assert.ok(samples.some((s) => /^[\d,]+ \/ \d{3},\d{3} 行/.test(s.figure)), `figure: ${samples.at(-1)?.figure}`)
      assert.ok(existsSync(target))
      assert.deepEqual(problems, [])
      await context.close()
    } finally {
      release()
    }
  })

  test('the payment summary export shows its projects moving and answers them all', async () => {
    const release = busyCore(lastCore)
    try {
      const { page, context, problems } = await openAsAdmin('/projects')
      const target = path.join(session.out, '项目回款汇总.xlsx')
      await scriptDialogs(session.host, [target])
      await page.locator('.project-list .toolbar .el-button').filter({ hasText: '导出汇总Excel' }).click()
      let pictured = false
      const samples = await sampleBar(page, '.project-list', {
        onSample: async (seen) => {
          if (!pictured && seen.width > 0 && seen.width < 100) {
            pictured = true
            await saveScreenshot(page, 'progress-summary-export.png')
          }
          return false
        },
      })
      await toast(page, '导出成功，共').waitFor({ timeout: 60_000 })
      assert.ok(samples.some((s) => /^[\d,]+ \/ \d{2},\d{3} 行/.test(s.figure)), `figure: ${JSON.stringify(samples.at(-1))}`)
      assert.ok(existsSync(target))
      assert.deepEqual(problems, [])
      await context.close()
    } finally {
      release()
    }
  })

  test('a cancelled customer export leaves no file and says 已取消', async () => {
    const release = busyCore(lastCore)
    try {
      const { page, context } = await openAsAdmin('/customers')
      const folder = path.join(session.out, 'cancelled')
      execFileSync('mkdir', ['-p', folder])
      const target = path.join(folder, '取消的清单.xlsx')
      await scriptDialogs(session.host, [target])
      await page.locator('.customer-list .toolbar .el-button').filter({ hasText: '导出Excel' }).click()
      await sampleBar(page, '.customer-list', {
        onSample: async (seen) => {
          if (seen.width < 10) return false
          await page.locator('.customer-list .work-cancel').click()
          return true
        },
      })
      await toast(page, '已取消').waitFor({ timeout: 30_000 })
      await page.locator('.customer-list .work-progress').waitFor({ state: 'detached' })
      assert.deepEqual(filesIn(folder), [])
      // The list stays usable after the cancel.
      await page.locator('.customer-list .el-table__row').first().click()
      await context.close()
    } finally {
      release()
    }
  })

  test('a backup shows its megabytes moving, and a cancelled one leaves no package', async () => {
    const { page, context, problems } = await openAsAdmin('/tools')
    const folder = path.join(session.out, 'backup')
    await scriptDialogs(session.host, [folder])
    await page.locator('.backup-card').getByRole('button', { name: '立即备份' }).click()
    let pictured = false
    const samples = await sampleBar(page, '.backup-card', {
      onSample: async (seen) => {
        if (!pictured && seen.width >= 20 && seen.width <= 80) {
          pictured = true
          await saveScreenshot(page, 'progress-backup.png')
        }
        return false
      },
    })
    await toast(page, '备份完成').waitFor({ timeout: 120_000 })
    const widths = [...new Set(samples.map((s) => s.width))]
    assert.ok(widths.filter((w) => w > 0 && w < 100).length >= 2, `the bar moved: ${JSON.stringify(widths)}`)
    assert.ok(samples.some((s) => / MB/.test(s.figure)), `figure: ${samples.at(-1)?.figure}`)
    assert.equal(filesIn(folder).length, 1)

    const cancelled = path.join(session.out, 'backup-cancelled')
    await scriptDialogs(session.host, [cancelled])
    await page.locator('.el-message').waitFor({ state: 'detached' })
    await page.locator('.backup-card').getByRole('button', { name: '立即备份' }).click()
    await sampleBar(page, '.backup-card', {
      onSample: async (seen) => {
        if (seen.width < 5) return false
        await page.locator('.backup-card .work-cancel').click()
        return true
      },
    })
    await toast(page, '已取消').waitFor({ timeout: 30_000 })
    assert.deepEqual(filesIn(cancelled), [])
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the import shows its rows, and a cancelled one keeps what it wrote and says how many', async () => {
    const { page, context, problems } = await openAsAdmin('/customers')
    const book = writeImportBook(path.join(session.out, '导入.xlsx'), 60000)
    const open = async () => {
      await page.getByRole('button', { name: '导入客户' }).click()
      const dialog = page.locator('.customer-import-dialog')
      await dialog.getByRole('button', { name: '下一步' }).click()
      await scriptDialogs(session.host, [book])
      await dialog.getByRole('button', { name: '选择 Excel 文件' }).click()
      await dialog.locator('.chosen-file', { hasText: '导入.xlsx' }).waitFor()
      await dialog.getByRole('button', { name: '开始导入' }).click()
      return dialog
    }
    let dialog = await open()
    let pictured = false
    const samples = await sampleBar(page, '.customer-import-dialog', {
      onSample: async (seen) => {
        if (!pictured && seen.width >= 20 && seen.width <= 80) {
          pictured = true
          await saveScreenshot(page, 'progress-import.png')
        }
        return false
      },
    })
    await toast(page, '成功导入 60000 条客户数据').waitFor({ timeout: 60_000 })
    assert.ok(samples.some((s) => / \/ 60,000 行/.test(s.figure)), `figure: ${JSON.stringify(samples.at(-1))}`)
    await dialog.getByRole('button', { name: '完成' }).click()
    await page.locator('.el-message').waitFor({ state: 'detached' })

    dialog = await open()
    await sampleBar(page, '.customer-import-dialog', {
      onSample: async (seen) => {
        if (seen.width < 10) return false
        await page.locator('.customer-import-dialog .work-cancel').click()
        return true
      },
    })
    const said = toast(page, '已取消')
    await said.waitFor({ timeout: 30_000 })
    const [, written] = /已导入 (\d+) 行，已取消/.exec(await said.textContent())
    await saveScreenshot(page, 'progress-import-cancelled.png')
    assert.ok(Number(written) > 0 && Number(written) < 60000, `written ${written}`)
    const found = await session.host.call('ListCustomers', { Keyword: '进度导入A', Page: 1, PageSize: 1 })
    assert.equal(found.total, 60000 + Number(written))
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a restore shows its steps, and the swap runs without a cancel', async () => {
    const { page, context } = await openAsAdmin('/tools')
    const [packageName] = filesIn(path.join(session.out, 'backup'))
    await scriptDialogs(session.host, [path.join(session.out, 'backup', packageName)])
    await page.locator('.backup-card').getByRole('button', { name: '选择备份包恢复' }).click()
    await page.locator('.el-message-box').getByRole('button', { name: '确定覆盖恢复' }).click()
    let pictured = false
    const samples = await sampleBar(page, '.backup-card', {
      onSample: async (seen) => {
        if (!pictured && /第 [23] \/ 4 步/.test(seen.figure)) {
          pictured = true
          await saveScreenshot(page, 'progress-restore.png')
        }
        return false
      },
    })
    await toast(page, '数据恢复成功，请重新登录').waitFor({ timeout: 120_000 })
    assert.ok(samples.some((s) => /第 \d \/ 4 步/.test(s.figure)), JSON.stringify(samples.at(-1)))
    await context.close()
  })
})

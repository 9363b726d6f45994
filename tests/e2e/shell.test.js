// The main layout, routes and user menu against the real browser host and service.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { drawnFontFamilies } from './support/fonts.js'
import { signIn, signInAsAdmin, toast, typeAddress, waitForRoute } from './support/screens.js'

const SIDEBAR = ['首页仪表盘', '客户档案', '项目台账', '系统工具', '关于']

const session = hostAndBrowser()

async function openSignedIn() {
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await signInAsAdmin(opened.page)
  return opened
}

const sidebarLabels = (page) => page.locator('.sidebar .side-item').allTextContents()
const activeLabels = (page) => page.locator('.sidebar .side-item.active').allTextContents()

async function openUserMenuItem(page, label) {
  await page.locator('.app-top .user-menu').click()
  await page.locator('.el-dropdown-menu__item:visible', { hasText: label }).click()
}

describe('main layout', () => {
  test('shows the top bar, the user and the sidebar entries after signing in', async () => {
    const { page, context, problems } = await openSignedIn()
    assert.equal((await page.locator('.app-top .app-logo').textContent()).trim(), '墨衡簿')
    assert.equal(await page.locator('.app-top .app-logo img').getAttribute('alt'), '墨衡簿标志')
    await page.locator('.app-top .user-menu', { hasText: 'admin' }).waitFor()
    assert.deepEqual((await sidebarLabels(page)).map((label) => label.trim()), SIDEBAR)
    assert.deepEqual(await activeLabels(page), ['首页仪表盘'])
    // Wait for the greeting to leave, so the picture shows the layout alone.
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'main-layout.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('a click on a sidebar entry opens its screen and marks it', async () => {
    const { page, context } = await openSignedIn()
    await page.locator('.sidebar .side-item', { hasText: '客户档案' }).click()
    await waitForRoute(page, '/customers')
    assert.deepEqual(await activeLabels(page), ['客户档案'])
    await context.close()
  })

  test('the address of project 7 marks "项目台账"; that of customer 12 marks "客户档案"', async () => {
    const { page, context } = await openSignedIn()
    await typeAddress(page, '/projects/7')
    await waitForRoute(page, '/projects/7')
    await page.locator('.sidebar .side-item.active', { hasText: '项目台账' }).waitFor()
    assert.deepEqual(await activeLabels(page), ['项目台账'])

    await typeAddress(page, '/customers/12')
    await page.locator('.sidebar .side-item.active', { hasText: '客户档案' }).waitFor()
    assert.deepEqual(await activeLabels(page), ['客户档案'])

    await context.close()
  })

  for (const route of ['/projectsx', '/customers/12/nothing', '/no/such/screen']) {
    test(`the unknown address ${route} leads to the dashboard, not a blank page`, async () => {
      const { page, context, problems } = await openSignedIn()
      await typeAddress(page, '/about')
      await waitForRoute(page, '/about')
      await typeAddress(page, route)
      await waitForRoute(page, '/dashboard')
      await page.locator('.app-shell .sidebar').waitFor()
      assert.deepEqual(await activeLabels(page), ['首页仪表盘'])
      assert.deepEqual(problems, [])
      await context.close()
    })
  }


  test('"/login" while signed in leads to the dashboard', async () => {
    const { page, context } = await openSignedIn()
    await typeAddress(page, '/about')
    await waitForRoute(page, '/about')
    await typeAddress(page, '/login')
    await waitForRoute(page, '/dashboard')
    await page.locator('.app-shell').waitFor()
    assert.equal(await page.locator('.auth-box').count(), 0)
    await context.close()
  })

  test('the about screen shows its two cards', async () => {
    const { page, context } = await openSignedIn()
    await openUserMenuItem(page, '关于')
    await waitForRoute(page, '/about')
    const titles = await page.locator('.main-area .zvr-card .zvr-card-title').allTextContents()
    assert.deepEqual(titles, ['关于墨衡簿', '用户许可协议（EULA）'])
    // The row of the folder in use comes once its answer is there.
    await page.locator('.main-area .kv-grid .data-directory').waitFor()
    const facts = await page.locator('.main-area .kv-grid .kv').allInnerTexts()
    assert.deepEqual(
      facts.map((fact) => fact.split('\n').map((line) => line.trim())),
      [
        ['软件名称', '墨衡簿'],
        ['软件版本', 'V1.1（MVP）'],
        // Debian's Chromium on Linux: the screen names the system the page runs on.
        ['运行环境', 'Linux'],
        ['数据存储', '本地 SQLite 单文件，业务数据不上传'],
        ['附件目录', '软件目录 ./attachment'],
        // The browser host keeps its data where it was told.
        ['数据目录', session.host.dataDir],
      ],
    )
    const headings = await page.locator('.eula-content .eula-heading').allTextContents()
    assert.deepEqual(headings, ['一、数据与隐私', '二、备份责任', '三、版本与更新'])
    assert.deepEqual(await activeLabels(page), ['关于'])
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'about.png')
    await context.close()
  })

  test('Latin letters, digits and Chinese are drawn in one family', async () => {
    const { page, context } = await openSignedIn()
    await typeAddress(page, '/about')
    await page.locator('.main-area .kv-grid').waitFor()
    const texts = {
      'the user name': '.app-top .user-menu span',
      'the version, digits and brackets': '.kv-grid .kv:nth-child(2) .v',
      'a sentence mixing SQLite with Chinese': '.kv-grid .kv:nth-child(4) .v',
      'the brand': '.app-top .app-logo span',
    }
    for (const [what, selector] of Object.entries(texts)) {
      assert.deepEqual(await drawnFontFamilies(page, selector), ['Noto Sans CJK SC'], what)
    }
    await context.close()
  })

  test('退出登录 with 取消 keeps the user signed in', async () => {
    const { page, context, bridgeCalls } = await openSignedIn()
    await openUserMenuItem(page, '退出登录')
    const box = page.locator('.el-message-box', { hasText: '确定要退出登录吗？' })
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').textContent()).trim(), '提示')
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 0)
    await saveScreenshot(page, 'sign-out-confirm.png')
    await box.getByRole('button', { name: '取消' }).click()
    await box.waitFor({ state: 'hidden' })
    assert.equal(new URL(page.url()).hash, '#/dashboard')
    assert.ok(!bridgeCalls.includes('Logout'))
    await context.close()
  })

  test('退出登录 with 确定 returns to the sign-in screen with "已退出登录"', async () => {
    const { page, context, bridgeCalls } = await openSignedIn()
    await openUserMenuItem(page, '退出登录')
    const box = page.locator('.el-message-box', { hasText: '确定要退出登录吗？' })
    await box.getByRole('button', { name: '确定' }).click()
    await waitForRoute(page, '/login')
    await toast(page, '已退出登录').waitFor()
    assert.ok(bridgeCalls.includes('Logout'))
    assert.equal(await signIn.username(page).inputValue(), 'admin')
    // Back on the sign-in screen, the cursor waits in the password field again.
    await page.waitForFunction(() => document.activeElement?.placeholder === '请输入密码')

    // Signed out for real: a screen's address leads back to the sign-in screen.
    await typeAddress(page, '/tools')
    await waitForRoute(page, '/login')
    await context.close()
  })

  test('when the service has signed the user out, showing the layout leads to /login without a toast', async () => {
    const { page, context } = await openSignedIn()
    // The page's store still says signed in; only the service forgot the user.
    await page.evaluate(() => window.go.service.Service.Logout())
    const refreshed = page.waitForResponse((response) => response.url().endsWith('/bridge/CurrentUserInfo'))
    // The sign-in screen sends a signed-in store on to the layout, whose refresh now fails.
    await typeAddress(page, '/login')
    await refreshed
    await waitForRoute(page, '/login')
    await signIn.username(page).waitFor()
    assert.equal(await page.locator('.el-message--error').count(), 0)
    // The store is empty now: a screen's address leads back here.
    await typeAddress(page, '/customers')
    await waitForRoute(page, '/login')
    await context.close()
  })
})

describe('signed out', () => {
  for (const route of ['/dashboard', '/customers', '/projects/7', '/tools', '/about', '/projectsx']) {
    test(`typing ${route} leads to /login`, async () => {
      const { page, context, bridgeCalls } = await openPage(session.browser)
      await page.goto(`${session.host.url}#${route}`)
      await waitForRoute(page, '/login')
      await signIn.username(page).waitFor()
      assert.deepEqual(bridgeCalls, [])
      await context.close()
    })
  }

  test('opening the page starts on the sign-in screen even while the service is signed in', async () => {
    const first = await openSignedIn()
    await first.context.close()
    const { page, context } = await openPage(session.browser)
    await page.goto(session.host.url)
    await waitForRoute(page, '/login')
    await signIn.username(page).waitFor()
    await context.close()
  })
})

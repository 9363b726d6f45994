// The sign-in screen against the real browser host and service.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { hostAndBrowser } from './support/session.js'
import { openPage, saveScreenshot } from './support/browser.js'
import { ADMIN_PASSWORD, currentHash, signIn, toast, waitForRoute } from './support/screens.js'

const session = hostAndBrowser()

async function openSignIn() {
  const opened = await openPage(session.browser)
  await opened.page.goto(session.host.url)
  await waitForRoute(opened.page, '/login')
  await signIn.username(opened.page).waitFor()
  return opened
}

/** Lets the page finish whatever a key press set off before we count its calls. */
const settle = (page) => page.waitForTimeout(500)

describe('sign-in screen', () => {
  test('starts with the user name "admin" and an empty password', async () => {
    const { page, context, problems } = await openSignIn()
    assert.equal(await signIn.username(page).inputValue(), 'admin')
    assert.equal(await signIn.password(page).inputValue(), '')
    assert.equal(await page.locator('.auth-title').textContent(), '墨衡簿')
    assert.equal(await page.locator('.auth-logo').getAttribute('alt'), '墨衡簿标志')
    assert.equal(await page.title(), '墨衡簿')
    // Let the logo and fonts arrive before the picture is taken.
    await page.waitForFunction(() => document.querySelector('.auth-logo')?.complete)
    await saveScreenshot(page, 'sign-in.png')
    assert.deepEqual(problems, [])
    await context.close()
  })

  test('the cursor starts in the password field, so typing the password and Enter signs in', async () => {
    const { page, context } = await openSignIn()
    await page.waitForFunction(() => document.activeElement?.placeholder === '请输入密码')
    // And it looks focused: the kit's ring is drawn around the field.
    await page.locator('.auth-item-password .el-input__wrapper.is-focus').waitFor()
    await page.keyboard.type(ADMIN_PASSWORD)
    await page.keyboard.press('Enter')
    await waitForRoute(page, '/dashboard')
    await page.locator('.app-shell .sidebar').waitFor()
    await context.close()
  })

  test('a new toast replaces the one still showing instead of stacking below it', async () => {
    const { page, context } = await openSignIn()
    const attempt = async (username, password) => {
      const answered = page.waitForResponse((response) => response.url().endsWith('/bridge/Login'))
      await signIn.username(page).fill(username)
      await signIn.password(page).fill(password)
      await signIn.password(page).press('Enter')
      await answered
    }
    const shownToasts = () => page.locator('.el-message').allTextContents()

    await attempt('admin', 'wrong-1')
    await toast(page, '账号或密码错误').waitFor()
    // The kit sets each toast's place as its style's top: the first slot, or one below the others.
    const placeOf = (locator) => locator.evaluate((element) => element.style.top)
    const firstPlace = await placeOf(page.locator('.el-message'))
    await attempt('admin', 'wrong-2')
    await attempt('   ', 'wrong-3')
    await toast(page, '账号和密码不能为空').waitFor()
    // At once, before any toast could have run out its own time: the replaced ones are leaving.
    const staying = await page.locator('.el-message:not(.el-message-fade-leave-active)').allTextContents()
    assert.deepEqual(staying.map((text) => text.trim()), ['账号和密码不能为空'])
    // They fade out; what stays is the newest one, in the first toast's place.
    await page.waitForFunction(() => document.querySelectorAll('.el-message').length === 1)
    assert.deepEqual((await shownToasts()).map((text) => text.trim()), ['账号和密码不能为空'])
    assert.equal(await placeOf(page.locator('.el-message')), firstPlace)
    await saveScreenshot(page, 'sign-in-refused.png')
    await context.close()
  })

  test('Enter with an empty password shows "请输入密码" and sends nothing', async () => {
    const { page, context, bridgeCalls } = await openSignIn()
    await signIn.password(page).press('Enter')
    await signIn.fieldError(page).filter({ hasText: '请输入密码' }).waitFor()
    await settle(page)
    assert.ok(!bridgeCalls.includes('Login'), `unexpected calls: ${bridgeCalls}`)
    await context.close()
  })

  test('an empty user name shows "请输入账号" and sends nothing', async () => {
    const { page, context, bridgeCalls } = await openSignIn()
    await signIn.username(page).fill('')
    await signIn.password(page).fill(ADMIN_PASSWORD)
    await signIn.button(page).click()
    await signIn.fieldError(page).filter({ hasText: '请输入账号' }).waitFor()
    await settle(page)
    assert.ok(!bridgeCalls.includes('Login'), `unexpected calls: ${bridgeCalls}`)
    await context.close()
  })

  test('a disabled account with its right password shows "该账号已被禁用，请联系管理员"', async () => {
    const { host } = session
    await host.call('Login', 'admin', ADMIN_PASSWORD)
    await host.call('CreateUser', '停用员工', 'secret1', 'staff')
    const account = (await host.call('ListUsers')).find((user) => user.username === '停用员工')
    await host.call('ToggleUserEnable', account.id)
    await host.call('Logout')

    const { page, context } = await openSignIn()
    await signIn.username(page).fill('停用员工')
    await signIn.password(page).fill('secret1')
    await signIn.password(page).press('Enter')
    await toast(page, '该账号已被禁用，请联系管理员').waitFor()
    assert.equal(currentHash(page), '#/login')
    await context.close()
  })

  test('a wrong password shows "账号或密码错误" and keeps both fields', async () => {
    const { page, context, bridgeCalls } = await openSignIn()
    await signIn.password(page).fill('wrong-password')
    await signIn.password(page).press('Enter')
    await toast(page, '账号或密码错误').waitFor()
    assert.equal(await signIn.username(page).inputValue(), 'admin')
    assert.equal(await signIn.password(page).inputValue(), 'wrong-password')
    assert.equal(bridgeCalls.filter((name) => name === 'Login').length, 1)
    assert.equal(new URL(page.url()).hash, '#/login')
    await context.close()
  })

  test('a user name of blanks reaches the service, which answers "账号和密码不能为空"', async () => {
    const { page, context, bridgeCalls } = await openSignIn()
    await signIn.username(page).fill('   ')
    await signIn.password(page).fill(ADMIN_PASSWORD)
    await signIn.button(page).click()
    await toast(page, '账号和密码不能为空').waitFor()
    assert.ok(bridgeCalls.includes('Login'))
    assert.equal(await signIn.username(page).inputValue(), '   ')
    await context.close()
  })

  test('without the bridge, signing in shows "后端服务未就绪，请重启软件"', async () => {
    const { page, context, bridgeCalls } = await openPage(session.browser)
    // Keep the host's bridge from ever being installed on this page.
    await page.addInitScript(() => {
      Object.defineProperty(window, 'go', { get: () => undefined, set: () => {}, configurable: false })
    })
    await page.goto(session.host.url)
    await signIn.password(page).fill(ADMIN_PASSWORD)
    await signIn.button(page).click()
    await toast(page, '后端服务未就绪，请重启软件').waitFor()
    assert.deepEqual(bridgeCalls, [])
    await context.close()
  })

  test('the administrator is greeted and sees the main layout', async () => {
    const { page, context, problems } = await openSignIn()
    await signIn.password(page).fill(ADMIN_PASSWORD)
    await signIn.password(page).press('Enter')
    await toast(page, '欢迎回来，admin').waitFor()
    await waitForRoute(page, '/dashboard')
    await page.locator('.app-shell .sidebar').waitFor()
    assert.deepEqual(problems, [])
    await context.close()
  })
})

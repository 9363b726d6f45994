// How a user finds things on the screens: by the texts and places they see.
export const ADMIN_PASSWORD = process.env.VELMORA_ADMIN_PASSWORD ?? 'tulip4Rx'

export const signIn = {
  username: (page) => page.getByPlaceholder('请输入账号'),
  password: (page) => page.getByPlaceholder('请输入密码'),
  button: (page) => page.locator('.auth-box button[type=submit]'),
  fieldError: (page) => page.locator('.auth-box .el-form-item__error'),
}

/** The text of the toast that is showing now (the newest one, if several are). */
export const toast = (page, text) => page.locator('.el-message').filter({ hasText: text })

export const currentHash = (page) => new URL(page.url()).hash

/** Waits until the address fragment is the given route. */
export const waitForRoute = (page, route) => page.waitForURL((url) => url.hash === `#${route}`)

/** Changes the address as a user would type it: only the fragment, so the page is not reloaded. */
export const typeAddress = (page, route) => page.evaluate((hash) => (window.location.hash = hash), `#${route}`)

export async function signInAsAdmin(page) {
  await signIn.username(page).fill('admin')
  await signIn.password(page).fill(ADMIN_PASSWORD)
  await signIn.button(page).click()
  await waitForRoute(page, '/dashboard')
  await page.locator('.app-shell').waitFor()
}

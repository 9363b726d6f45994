import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElMessage } from 'element-plus'
import LoginView from './LoginView.vue'
import { fieldToFocus } from './fieldToFocus.js'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'
import { enterRunMode, MODES } from '../../../test/runMode.js'
import { FORCED_CHANGE_REASON } from './forcedChange.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const Dashboard = { render: () => null }

let wrapper
let router
async function showSignIn() {
  router = createAppRouter(createMemoryHistory(), [
    { path: '/login', name: 'Login', component: LoginView, meta: { public: true } },
    { path: '/dashboard', name: 'Dashboard', component: Dashboard },
  ])
  await router.push('/login')
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const passwordField = () => document.querySelector('input[placeholder="请输入密码"]')
const usernameField = () => document.querySelector('input[placeholder="请输入账号"]')
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)

beforeEach(() => setActivePinia(createPinia()))
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  await vi.waitFor(() => expect(document.querySelector('.el-message')).toBeNull())
})

describe('sign-in screen', () => {
  it('puts the cursor in the password field, the account being filled in', async () => {
    installFakeService()
    await showSignIn()
    expect(usernameField().value).toBe('admin')
    expect(document.activeElement).toBe(passwordField())
    // The kit draws the focus ring from its own focus state, which must have seen the focus too.
    expect(passwordField().closest('.el-input__wrapper').classList.contains('is-focus')).toBe(true)
  })

  it.each([
    [{ username: 'admin', password: '' }, 'password'],
    [{ username: '', password: '' }, 'username'],
    [{ username: '   ', password: '' }, 'password'],
  ])('with %j starts in the %s field', (form, field) => {
    expect(fieldToFocus(form)).toBe(field)
  })

  it('a signed-in visit goes on to the dashboard without taking the focus', async () => {
    installFakeService()
    useUserStore().applyUser(admin)
    await showSignIn()
    expect(router.currentRoute.value.name).toBe('Dashboard')
    expect(passwordField()).toBeNull()
  })

  it('typing the password and Enter signs in, greets and opens the dashboard', async () => {
    const service = installFakeService()
    service.answer('Login', admin)
    await showSignIn()
    await wrapper.find('input[placeholder="请输入密码"]').setValue('tulip4Rx')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(service.calls).toEqual([['Login', ['admin', 'tulip4Rx']]])
    expect(router.currentRoute.value.name).toBe('Dashboard')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['欢迎回来，admin']))
  })

  it('repeated refusals leave one toast, not a stack', async () => {
    const service = installFakeService()
    service.fail('Login', '账号或密码错误')
    await showSignIn()
    await wrapper.find('input[placeholder="请输入密码"]').setValue('wrong')
    for (let attempt = 0; attempt < 3; attempt++) {
      await wrapper.find('form').trigger('submit')
      await flushPromises()
    }
    expect(service.callsOf('Login')).toHaveLength(3)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['账号或密码错误']))
    expect(router.currentRoute.value.name).toBe('Login')
    expect(passwordField().value).toBe('wrong')
  })
})

describe('sign-in screen and the run mode', () => {
  it.each(MODES)('in %s mode sends nothing until the sign-in, then asks the mode once, before signing in', async (mode) => {
    const service = installFakeService()
    service.answer('GetRunMode', mode)
    service.answer('Login', admin)
    service.answer('Logout', null)
    await showSignIn()
    expect(service.calls).toEqual([])
    await wrapper.find('input[placeholder="请输入密码"]').setValue('tulip4Rx')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(service.calls.map(([name]) => name)).toEqual(['GetRunMode', 'Login'])
    await useUserStore().logout()
    await useUserStore().login('admin', 'tulip4Rx')
    expect(service.callsOf('GetRunMode')).toHaveLength(1)
  })
})

describe('sign-in screen: the initial password changed first on the team server', () => {
  const forced = () => document.querySelector('.forced-password-dialog')
  const forcedShown = () => forced() !== null && forced().closest('.el-overlay').style.display !== 'none'
  const forcedField = (placeholder) => forced().querySelector(`input[placeholder="${placeholder}"]`)
  const forcedButton = (text) => [...forced().querySelectorAll('button')].find((b) => b.textContent.trim() === text)
  const ruleTexts = () => [...forced().querySelectorAll('.el-form-item__error')].map((e) => e.textContent.trim())

  async function signInOwingTheChange(service) {
    service.answer('Login', { ...admin, mustChangePassword: true })
    await showSignIn()
    await wrapper.find('input[placeholder="请输入密码"]').setValue('tulip4Rx')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
  }

  async function fill(oldPassword, newPassword, confirmPassword) {
    const fields = [
      ['请输入原密码', oldPassword],
      ['请输入新密码（至少6位）', newPassword],
      ['请再次输入新密码', confirmPassword],
    ]
    for (const [placeholder, value] of fields) {
      const input = forcedField(placeholder)
      input.value = value
      input.dispatchEvent(new Event('input'))
    }
    await flushPromises()
  }

  it.each(MODES)('in %s mode an answer asking for the change leads where it should', async (mode) => {
    await enterRunMode(mode)
    const service = installFakeService()
    await signInOwingTheChange(service)
    if (mode === 'desktop') {
      // The desktop never asks, whatever the answer says.
      expect(router.currentRoute.value.name).toBe('Dashboard')
      expect(forced()).toBeNull()
      await vi.waitFor(() => expect(toastTexts()).toEqual(['欢迎回来，admin']))
    } else {
      expect(router.currentRoute.value.name).toBe('Login')
      expect(forcedShown()).toBe(true)
      expect(forced().querySelector('.el-dialog__title').textContent).toBe('修改初始密码')
      expect(forced().querySelector('.reason').textContent).toBe(FORCED_CHANGE_REASON)
      expect(toastTexts()).toEqual([])
      await vi.waitFor(() => expect(document.activeElement).toBe(forcedField('请输入原密码')))
    }
  })

  it('cannot be dismissed: no close button, Esc and a click beside it leave it open', async () => {
    await enterRunMode('server')
    await signInOwingTheChange(installFakeService())
    expect(forced().querySelector('.el-dialog__headerbtn')).toBeNull()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))
    const beside = forced().closest('.el-overlay-dialog')
    for (const type of ['mousedown', 'mouseup', 'click']) beside.dispatchEvent(new MouseEvent(type, { bubbles: true }))
    await flushPromises()
    expect(forcedShown()).toBe(true)
    expect(useUserStore().mustChangePassword).toBe(true)
  })

  it('refuses empty fields and two new passwords that differ without a call', async () => {
    await enterRunMode('server')
    const service = installFakeService()
    await signInOwingTheChange(service)
    forcedButton('保存密码').click()
    await flushPromises()
    await vi.waitFor(() => expect(ruleTexts()).toEqual(['请输入原密码', '请输入新密码', '请再次输入新密码']))
    expect(service.callsOf('ChangePassword')).toEqual([])
    await fill('tulip4Rx', 'Mh-2026-qiu', 'Mh-2026-qiv')
    forcedButton('保存密码').click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['两次输入的新密码不一致']))
    expect(service.callsOf('ChangePassword')).toEqual([])
    expect(forcedShown()).toBe(true)
  })

  it('a refused change shows the service\'s text and keeps the dialog', async () => {
    await enterRunMode('server')
    const service = installFakeService()
    service.fail('ChangePassword', '新密码不能与原密码相同')
    await signInOwingTheChange(service)
    await fill('tulip4Rx', 'tulip4Rx', 'tulip4Rx')
    forcedButton('保存密码').click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['新密码不能与原密码相同']))
    expect(forcedShown()).toBe(true)
    expect(router.currentRoute.value.name).toBe('Login')
  })

  it('the change sends the three fields, then opens the dashboard', async () => {
    await enterRunMode('server')
    const service = installFakeService()
    service.answer('ChangePassword', null)
    await signInOwingTheChange(service)
    await fill('tulip4Rx', '墨衡-2026 春', '墨衡-2026 春')
    forcedButton('保存密码').click()
    await flushPromises()
    expect(service.callsOf('ChangePassword')).toEqual([['tulip4Rx', '墨衡-2026 春', '墨衡-2026 春']])
    expect(router.currentRoute.value.name).toBe('Dashboard')
    expect(useUserStore().mustChangePassword).toBe(false)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['密码修改成功']))
  })

  it('signing out instead ends the session and leaves the sign-in form empty of the password', async () => {
    await enterRunMode('server')
    const service = installFakeService()
    service.answer('Logout', null)
    await signInOwingTheChange(service)
    await fill('tulip4Rx', '', '')
    forcedButton('退出登录').click()
    await flushPromises()
    expect(service.callsOf('Logout')).toEqual([[]])
    expect(service.callsOf('ChangePassword')).toEqual([])
    await vi.waitFor(() => expect(forcedShown()).toBe(false))
    expect(useUserStore().isLoggedIn).toBe(false)
    expect(router.currentRoute.value.name).toBe('Login')
    expect(passwordField().value).toBe('')
  })
})

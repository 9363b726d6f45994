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

import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import MainLayout from './MainLayout.vue'
import GlobalSearch from './GlobalSearch.vue'
import UserMenu from './UserMenu.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../test/fakeService.js'
import { enterRunMode } from '../../test/runMode.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const screen = (text) => ({ render: () => text })

let wrapper
let router
async function showLayoutAt(path) {
  router = createAppRouter(createMemoryHistory(), [
    { path: '/login', name: 'Login', component: screen('sign-in'), meta: { public: true } },
    {
      path: '/',
      component: MainLayout,
      children: [
        { path: 'dashboard', name: 'Dashboard', component: screen('仪表盘内容') },
        { path: 'customers/:id', name: 'CustomerDetail', component: screen('客户详情内容') },
        // The sidebar links to these.
        ...['customers', 'projects', 'tools', 'about'].map((path) => ({ path, component: screen(path) })),
      ],
    },
  ])
  await router.push(path)
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

beforeEach(() => {
  setActivePinia(createPinia())
  useUserStore().applyUser(admin)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

describe('main layout', () => {
  it('places the search box in the top bar before the user menu, on every screen', async () => {
    installFakeService().answer('CurrentUserInfo', admin)
    for (const path of ['/dashboard', '/customers/12']) {
      await showLayoutAt(path)
      const topRight = wrapper.find('.app-top .top-right')
      const search = wrapper.findComponent(GlobalSearch)
      const menu = wrapper.findComponent(UserMenu)
      expect(search.exists()).toBe(true)
      expect(topRight.element.contains(search.element)).toBe(true)
      expect(search.element.compareDocumentPosition(menu.element) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
      wrapper.unmount()
      wrapper = undefined
    }
  })

  it('shows the route screen in the main area and the user in the menu', async () => {
    installFakeService().answer('CurrentUserInfo', { ...admin, username: '王经理' })
    await showLayoutAt('/customers/12')
    expect(wrapper.find('.main-area').text()).toBe('客户详情内容')
    expect(wrapper.find('.user-menu').text()).toContain('王经理')
    expect(wrapper.find('.sidebar .side-item.active').text()).toBe('客户档案')
  })

  it('asks the service who is signed in, and goes to the sign-in screen when nobody is', async () => {
    const service = installFakeService()
    service.fail('CurrentUserInfo', '尚未登录')
    await showLayoutAt('/dashboard')
    expect(service.callsOf('CurrentUserInfo')).toEqual([[]])
    expect(router.currentRoute.value.name).toBe('Login')
    expect(useUserStore().isLoggedIn).toBe(false)
    expect(document.querySelector('.el-message')).toBeNull()
  })
})

describe('main layout in either run mode', () => {
  it.each([
    ['desktop', 'Dashboard'],
    // The team server still wants the initial password changed: back to the sign-in screen's dialog.
    ['server', 'Login'],
  ])('in %s mode a refresh that asks for the password change leads to %s', async (mode, name) => {
    await enterRunMode(mode)
    useUserStore().applyUser(admin)
    installFakeService().answer('CurrentUserInfo', { ...admin, mustChangePassword: true })
    await showLayoutAt('/dashboard')
    expect(router.currentRoute.value.name).toBe(name)
    expect(useUserStore().isLoggedIn).toBe(true)
  })
})

import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises } from '@vue/test-utils'
import { createMemoryHistory } from 'vue-router'
import { call } from '@/api/call.js'
import { createAppRouter } from './index.js'
import { followSessionEnd } from './sessionEnd.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../test/fakeService.js'
import { enterRunMode } from '../../test/runMode.js'

const staff = { userId: 2, username: '王晓明', role: 'staff', roleName: '普通员工' }
const Screen = { render: () => null }

let router
let pinia
let stop
beforeEach(async () => {
  pinia = createPinia()
  setActivePinia(pinia)
  router = createAppRouter(createMemoryHistory(), [
    { path: '/login', component: Screen, meta: { public: true } },
    { path: '/customers', component: Screen },
  ])
})
afterEach(() => stop?.())

async function onTheCustomerList(mode) {
  await enterRunMode(mode)
  stop = followSessionEnd(router, pinia)
  useUserStore().applyUser(staff)
  await router.push('/customers')
  return installFakeService()
}

describe('a session that ends behind the page', () => {
  it.each([
    // mode, the refusal, signed in afterwards, the route afterwards
    ['server', '尚未登录', false, '/login'],
    ['server', '没有操作权限', true, '/customers'],
    ['server', '尚未登录：', true, '/customers'],
    // The desktop's one session ends only by its own user: its screens stay as they are.
    ['desktop', '尚未登录', true, '/customers'],
  ])('in %s mode a call refused with %j leaves signed in %s on %s', async (mode, refusal, signedIn, route) => {
    const service = await onTheCustomerList(mode)
    service.fail('ListCustomers', new Error(refusal))
    await expect(call('ListCustomers', {})).rejects.toThrow(refusal)
    await flushPromises()
    expect([useUserStore().isLoggedIn, router.currentRoute.value.path]).toEqual([signedIn, route])
  })

  it('stops following once told to', async () => {
    const service = await onTheCustomerList('server')
    stop()
    service.fail('ListCustomers', new Error('尚未登录'))
    await expect(call('ListCustomers', {})).rejects.toThrow('尚未登录')
    expect([useUserStore().isLoggedIn, router.currentRoute.value.path]).toEqual([true, '/customers'])
  })
})

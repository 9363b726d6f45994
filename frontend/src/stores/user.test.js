import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useUserStore } from './user.js'
import { installFakeService, removeFakeService } from '../../test/fakeService.js'
import { enterRunMode } from '../../test/runMode.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const staff = { userId: 2, username: '小王', role: 'staff', roleName: '普通员工' }
const empty = { userId: 0, username: '', role: '', roleName: '', loggedIn: false }

const stateOf = (store) => ({
  userId: store.userId,
  username: store.username,
  role: store.role,
  roleName: store.roleName,
  loggedIn: store.loggedIn,
})

let service
beforeEach(() => {
  setActivePinia(createPinia())
  service = installFakeService()
})

describe('user store', () => {
  it('starts empty and signed out', () => {
    const store = useUserStore()
    expect(stateOf(store)).toEqual(empty)
    expect(store.isLoggedIn).toBe(false)
    expect(store.isAdmin).toBe(false)
  })

  it('login applies the answer and passes it on', async () => {
    service.answer('Login', admin)
    const store = useUserStore()
    await expect(store.login('admin', 'tulip4Rx')).resolves.toEqual(admin)
    expect(service.calls).toEqual([['Login', ['admin', 'tulip4Rx']]])
    expect(stateOf(store)).toEqual({ ...admin, loggedIn: true })
    expect(store.isLoggedIn).toBe(true)
    expect(store.isAdmin).toBe(true)
  })

  it('a failed login leaves whoever was signed in', async () => {
    const store = useUserStore()
    store.applyUser(staff)
    service.fail('Login', new Error('账号或密码错误'))
    await expect(store.login('admin', 'wrong')).rejects.toThrow('账号或密码错误')
    expect(stateOf(store)).toEqual({ ...staff, loggedIn: true })
  })

  it('a failed login of an empty store leaves it empty', async () => {
    service.fail('Login', '账号和密码不能为空')
    const store = useUserStore()
    await expect(store.login('  ', 'x')).rejects.toThrow('账号和密码不能为空')
    expect(stateOf(store)).toEqual(empty)
  })

  it('refresh applies what the service says', async () => {
    const store = useUserStore()
    store.applyUser(admin)
    service.answer('CurrentUserInfo', staff)
    await store.refresh()
    expect(stateOf(store)).toEqual({ ...staff, loggedIn: true })
  })

  it('a failed refresh empties the store and passes the failure up', async () => {
    const store = useUserStore()
    store.applyUser(admin)
    service.fail('CurrentUserInfo', new Error('尚未登录'))
    await expect(store.refresh()).rejects.toThrow('尚未登录')
    expect(stateOf(store)).toEqual(empty)
  })

  it('logout empties the store', async () => {
    const store = useUserStore()
    store.applyUser(admin)
    service.answer('Logout', undefined)
    await store.logout()
    expect(service.calls).toEqual([['Logout', []]])
    expect(stateOf(store)).toEqual(empty)
  })

  it.each([
    ['the call fails', () => service.fail('Logout', new Error('断开')), '断开'],
    ['the bridge is missing', () => removeFakeService(), '后端服务未就绪，请重启软件'],
  ])('logout empties the store even when %s, then passes the failure up', async (_, breakIt, text) => {
    const store = useUserStore()
    store.applyUser(admin)
    breakIt()
    await expect(store.logout()).rejects.toThrow(text)
    expect(stateOf(store)).toEqual(empty)
  })

  it.each([
    ['admin', true],
    ['staff', false],
    ['Admin', false],
    ['admin ', false],
  ])('isAdmin for the role %j is %s', (role, expected) => {
    const store = useUserStore()
    store.applyUser({ ...admin, role })
    expect(store.isAdmin).toBe(expected)
  })

  it('reset returns to the initial state', () => {
    const store = useUserStore()
    store.applyUser(admin)
    store.reset()
    expect(stateOf(store)).toEqual(empty)
  })
})

describe('user store: the forced first password change', () => {
  it.each([
    // mode, the answer's flag, what the store keeps
    ['desktop', true, false],
    ['desktop', false, false],
    ['server', true, true],
    ['server', false, false],
    ['server', undefined, false],
    ['server', 'true', false],
  ])('in %s mode an answer with mustChangePassword %j keeps %s', async (mode, flag, expected) => {
    await enterRunMode(mode)
    service = installFakeService()
    service.answer('Login', { ...admin, mustChangePassword: flag })
    const store = useUserStore()
    await store.login('admin', 'tulip4Rx')
    expect([store.isLoggedIn, store.mustChangePassword]).toEqual([true, expected])
  })

  it.each([
    ['server', true],
    ['desktop', false],
  ])('a first sign-in asks the run mode (%s) before it reads the answer', async (mode, expected) => {
    service = installFakeService()
    service.answer('GetRunMode', mode)
    service.answer('Login', { ...admin, mustChangePassword: true })
    const store = useUserStore()
    await store.login('admin', 'tulip4Rx')
    expect(service.calls.map(([name]) => name)).toEqual(['GetRunMode', 'Login'])
    expect(store.mustChangePassword).toBe(expected)
  })

  it('a refresh that still says so keeps it; the change clears it; so does signing out', async () => {
    await enterRunMode('server')
    service = installFakeService()
    service.answer('CurrentUserInfo', { ...staff, mustChangePassword: true })
    service.answer('Logout', undefined)
    const store = useUserStore()
    await store.refresh()
    expect(store.mustChangePassword).toBe(true)
    store.passwordChanged()
    expect([store.isLoggedIn, store.mustChangePassword]).toEqual([true, false])
    await store.refresh()
    await store.logout()
    expect([store.isLoggedIn, store.mustChangePassword]).toEqual([false, false])
  })
})

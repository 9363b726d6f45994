import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from './index.js'
import { routes } from './routes.js'
import { useUserStore } from '@/stores/user.js'

const signedIn = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }

// The real table with every screen replaced by an empty one: the guard is under test, not the screens.
const Screen = { render: () => null }
const withoutScreens = (table) =>
  table.map(({ component, children, ...route }) => ({
    ...route,
    ...(component ? { component: Screen } : {}),
    ...(children ? { children: withoutScreens(children) } : {}),
  }))

let router
beforeEach(() => {
  setActivePinia(createPinia())
  router = createAppRouter(createMemoryHistory(), withoutScreens(routes))
})

async function visit(path) {
  await router.push(path)
  return router.currentRoute.value
}

describe('sign-in guard', () => {
  it.each(['/', '/dashboard', '/customers', '/customers/12', '/projects/7', '/tools', '/about', '/nowhere'])(
    'sends a signed-out visit of %s to /login',
    async (path) => {
      expect((await visit(path)).fullPath).toBe('/login')
    },
  )

  it('lets a signed-out user open the sign-in screen', async () => {
    expect((await visit('/login')).name).toBe('Login')
  })

  it.each([
    ['/', '/dashboard', 'Dashboard'],
    ['/dashboard', '/dashboard', 'Dashboard'],
    ['/customers/12', '/customers/12', 'CustomerDetail'],
    ['/projects/7', '/projects/7', 'ProjectDetail'],
    ['/about', '/about', 'About'],
    ['/login', '/login', 'Login'],
  ])('lets a signed-in user visit %s', async (path, fullPath, name) => {
    useUserStore().applyUser(signedIn)
    const route = await visit(path)
    expect(route.fullPath).toBe(fullPath)
    expect(route.name).toBe(name)
  })

  it.each(['/projectsx', '/customers/12/nothing', '/%E5%AE%A2%E6%88%B7', '/login/x'])(
    'leads a signed-in user from the unknown address %s to the dashboard',
    async (path) => {
      useUserStore().applyUser(signedIn)
      const route = await visit(path)
      expect(route.fullPath).toBe('/dashboard')
      expect(route.name).toBe('Dashboard')
    },
  )

  it.each(['/dashboard', '/tools', '/customers/12'])(
    'keeps a user who still owes the initial password change on the sign-in screen instead of %s',
    async (path) => {
      const user = useUserStore()
      user.applyUser(signedIn)
      user.mustChangePassword = true
      expect((await visit(path)).fullPath).toBe('/login')
      user.passwordChanged()
      expect((await visit(path)).fullPath).toBe(path)
    },
  )

  it('asks the store only, never the service', async () => {
    // No bridge is installed here: a guard that called the service would fail the navigation.
    useUserStore().applyUser(signedIn)
    expect((await visit('/tools')).name).toBe('Tools')
  })
})

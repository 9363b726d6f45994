import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes.js'
import { signInGuard } from './guard.js'

/**
 * The router of the page. History and route table are parameters so tests can run the real table
 * in memory without loading the screens.
 */
export function createAppRouter(history = createWebHashHistory(), routeTable = routes) {
  const router = createRouter({ history, routes: routeTable })
  router.beforeEach(signInGuard)
  return router
}

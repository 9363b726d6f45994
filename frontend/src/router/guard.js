import { useUserStore } from '@/stores/user.js'

/**
 * Keeps signed-out users on the sign-in screen. Asks only the page's store, never the service:
 * the main layout re-reads the user from the service when it is shown.
 */
export function signInGuard(to) {
  if (to.meta.public) return true
  if (!useUserStore().isLoggedIn) return '/login'
  return true
}

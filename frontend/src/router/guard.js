import { useUserStore } from '@/stores/user.js'

/**
 * Keeps signed-out users on the sign-in screen. Asks only the page's store, never the service:
 * the main layout re-reads the user from the service when it is shown.
 */
export function signInGuard(to) {
  if (to.meta.public) return true
  const user = useUserStore()
  if (!user.isLoggedIn) return '/login'
  // The sign-in screen holds the forced password change; no other screen is answered before it.
  if (user.mustChangePassword) return '/login'
  return true
}

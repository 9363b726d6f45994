// On the team server a session can end while its page is open: a restore signs everybody out, an
// administrator disables an account or resets its password, the server ends an idle session. The
// next call then answers that nobody is signed in, and the page goes to the sign-in screen at once
// instead of leaving the user on a screen whose every call fails. The desktop has one session that
// only its own user ends, and keeps its screens as they are.
import { SIGNED_OUT_EVENT } from '@/api/call.js'
import { isServerMode } from '@/stores/runMode.js'
import { useUserStore } from '@/stores/user.js'

/** Listens for the end of the session; answers the function that stops listening. */
export function followSessionEnd(router, pinia) {
  const ended = () => {
    if (!isServerMode()) return
    const user = useUserStore(pinia)
    if (!user.isLoggedIn) return
    user.reset()
    router.replace('/login')
  }
  window.addEventListener(SIGNED_OUT_EVENT, ended)
  return () => window.removeEventListener(SIGNED_OUT_EVENT, ended)
}

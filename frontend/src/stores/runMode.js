// Where the page runs: in the program's own window ("desktop") or in a browser that the team server
// serves ("server"). Asked once, at the first sign-in: a signed-out page sends the back end nothing
// at all, and everything that differs comes after the sign-in. In a browser there are no native
// dialogs and no file manager, so the screens read this to offer uploads and downloads instead.
// Whatever goes wrong with the question counts as the desktop, which is what every older back end
// is.
// A plain reactive module rather than a Pinia store: components read it without a Pinia of their
// own, and it never changes after the answer.
import { computed, reactive, readonly } from 'vue'
import { getRunMode } from '@/api/about.js'

export const DESKTOP = 'desktop'
export const SERVER = 'server'

const state = reactive({ mode: DESKTOP, known: false })
let question = null

/** The mode for an answer of GetRunMode: only the exact "server" means the server. */
export const modeOf = (answer) => (answer === SERVER ? SERVER : DESKTOP)

/** Asks the back end once; later calls answer the same promise. Never fails. */
export function loadRunMode() {
  question ??= getRunMode().then(modeOf, () => DESKTOP).then((mode) => {
    state.mode = mode
    state.known = true
    return mode
  })
  return question
}

/** The answer as the screens read it. */
export const runMode = readonly(state)

/** True while the page is served to a browser by the team server. */
export const isServerMode = () => state.mode === SERVER

/** The desktop's text, or the server's where the page runs in a browser; reactive inside a computed. */
export const byMode = (desktopText, serverText) => (isServerMode() ? serverText : desktopText)

/** `{ isServer }`, a computed the templates can use. */
export function useRunMode() {
  return { isServer: computed(isServerMode) }
}

/** Back to the state before the question: for tests, which ask again with another answer. */
export function forgetRunMode() {
  question = null
  state.mode = DESKTOP
  state.known = false
}

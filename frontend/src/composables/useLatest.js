// Only the newest answer counts. Requests of one kind can overlap (a quick second search, a reload
// after a change while a slower read is still out, another record picked meanwhile); only the
// answer to the one started last may reach the screen, whichever order they finish in.
import { ref } from 'vue'

const rethrow = (error) => {
  throw error
}

/**
 * Wraps `request(...args)`. `run(...args)` starts one; its answer goes to `onAnswer(answer)` and
 * its failure (or one of onAnswer) to `onError(error)`, but only while no later run has started and
 * nothing was discarded since. `busy` (a ref) is true from a run until the newest one is over.
 * `run` answers, once its request is over, whether its outcome was handed on. `discard()` drops
 * whatever is still running and clears `busy`.
 */
export function useLatest(request, { onAnswer = () => {}, onError = rethrow, busy = ref(false) } = {}) {
  let newest = 0

  async function run(...args) {
    const ticket = ++newest
    busy.value = true
    try {
      const answer = await request(...args)
      if (ticket !== newest) return false
      onAnswer(answer)
      return true
    } catch (error) {
      if (ticket !== newest) return false
      onError(error)
      return true
    } finally {
      if (ticket === newest) busy.value = false
    }
  }

  function discard() {
    newest += 1
    busy.value = false
  }

  return { run, discard, busy }
}

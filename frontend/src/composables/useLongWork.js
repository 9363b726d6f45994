// One long call of a screen at a time, with its progress and its cancel: `run` refuses to start a
// second while one runs (from the first click on, so a double click asks for no second file), the
// state holds the latest report for the bar, and `cancel` asks the back end to stop.
import { reactive } from 'vue'
import { beginWork, cancelWork } from '@/api/progress.js'
import { showError } from '@/utils/feedback.js'

export const CANCELLED_TEXT = '已取消'

/** Whether a call's failure is the answer of a cancel ("已取消", "已导入 N 行，已取消"). */
export const isCancelled = (error) => typeof error?.message === 'string' && error.message.endsWith(CANCELLED_TEXT)

export function useLongWork() {
  const state = reactive({ running: false, reporting: false, phase: '', done: 0, total: 0, cancelling: false, id: '' })

  /**
   * Runs steps(startCall) once no other work of this state runs; answers steps' value, or null
   * when one was already running. steps may first ask things (a save dialog) and then call
   * startCall(fn), which runs fn(workArgument) with the reports flowing into the state.
   */
  async function run(steps) {
    if (state.running) return null
    Object.assign(state, { running: true, reporting: false, phase: '', done: 0, total: 0, cancelling: false, id: '' })
    let stop = () => {}
    try {
      return await steps(async (fn) => {
        const work = await beginWork((report) => {
          Object.assign(state, { reporting: true, phase: report.phase, done: report.done, total: report.total })
        })
        stop = work.stop
        state.id = work.id
        return fn(work.argument)
      })
    } finally {
      stop()
      Object.assign(state, { running: false, reporting: false, cancelling: false, id: '' })
    }
  }

  async function cancel() {
    if (!state.running || !state.id || state.cancelling) return
    state.cancelling = true
    try {
      await cancelWork(state.id)
    } catch (error) {
      state.cancelling = false
      showError(error)
    }
  }

  return { state, run, cancel }
}

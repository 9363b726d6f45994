// Long calls with progress: the page names the call by a work id of its own, hands it to the
// operation as a trailing { workId } argument, and hears the host's reports for that id through
// window.go.progress. A host without the channel (or a test's fake) runs the call without one.
import { call } from './call.js'

/**
 * One progress report of a long call (window.go.progress). Reports of one work come in order, at
 * most about ten a second; done never exceeds total, and the last report (last: true) of a call
 * that succeeded has done equal to total.
 * @typedef {object} ProgressReport
 * @property {string} id the work id the page chose
 * @property {string} phase "rows", "save", "read", "write", "snapshot", "database", "attachments",
 *   "authenticate", "extract", "check", "swap" or "copy"
 * @property {number} done rows, bytes, or for a restore its steps
 * @property {number} total
 * @property {boolean} last
 */

let counter = 0

/** The host's progress channel, or null. */
const channel = () => window.go?.progress ?? null

/** Whether reports can be heard in this host. */
export const progressAvailable = () => typeof channel()?.listen === 'function'

/** @type {(workId: string) => Promise<void>} */
export const cancelWork = (workId) => call('CancelWork', workId)

/**
 * Starts listening for a new work. Answers { argument, stop } where argument is the trailing
 * argument for the call ({ workId }, or undefined without a channel), and stop() ends the listening.
 * onReport gets each report of this work, in order.
 * @param {(report: ProgressReport) => void} onReport
 */
export async function beginWork(onReport) {
  const progress = channel()
  if (!progressAvailable()) return { id: '', argument: undefined, stop: () => {} }
  counter += 1
  const id = `${progress.stream}.${counter}`
  const stop = await progress.listen((report) => {
    if (report?.id === id) onReport(report)
  })
  return { id, argument: { workId: id }, stop: typeof stop === 'function' ? stop : () => {} }
}

/** The argument list of a call that may carry a work: the work's argument only when there is one. */
export const withWork = (args, work) => (work ? [...args, work] : args)

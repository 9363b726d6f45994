// What the scripted native dialogs of the browser host were asked: the operation and the options the
// page sent (title, defaultDir, defaultName, filters), oldest first.
import { setTimeout as sleep } from 'node:timers/promises'

export async function recordedDialogs(host) {
  const response = await fetch(`${host.url}test/dialogs`, { headers: { 'X-Bridge-Token': host.token } })
  if (response.status !== 200) throw new Error(`test/dialogs: HTTP ${response.status} ${await response.text()}`)
  return response.json()
}

/**
 * Runs the action (a click that opens a native dialog) and answers the dialog it asked for. Waits
 * up to `timeoutMs` for the request to reach the host, so a test does not race the page's call.
 */
export async function dialogAskedBy(host, action, { timeoutMs = 10_000 } = {}) {
  const before = (await recordedDialogs(host)).length
  await action()
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const dialogs = await recordedDialogs(host)
    if (dialogs.length > before) return dialogs[before]
    if (Date.now() > deadline) throw new Error(`no native dialog asked for within ${timeoutMs} ms`)
    await sleep(50)
  }
}

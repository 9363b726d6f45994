// One browser host on a fresh data directory and one Chromium for a whole test file.
import { after, before } from 'node:test'
import { startHost } from './host.js'
import { launchBrowser } from './browser.js'

/** `hostOptions` are those of startHost. */
export function hostAndBrowser(hostOptions) {
  const session = { host: undefined, browser: undefined }
  before(async () => {
    session.host = await startHost(hostOptions)
    session.browser = await launchBrowser()
  })
  after(async () => {
    await session.browser?.close()
    await session.host?.stop()
  })
  return session
}

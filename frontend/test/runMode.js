// Puts the page in one run mode for a test, the way the start does it: through GetRunMode, on a
// fake of its own that is taken away again, so the test's own fake records none of it.
import { forgetRunMode, loadRunMode } from '@/stores/runMode.js'
import { installFakeService, removeFakeService } from './fakeService.js'

export const MODES = ['desktop', 'server']

export async function enterRunMode(mode) {
  forgetRunMode()
  installFakeService().answer('GetRunMode', mode)
  await loadRunMode()
  removeFakeService()
}

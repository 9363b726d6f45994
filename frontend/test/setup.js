import { afterEach } from 'vitest'
import { removeFakeService } from './fakeService.js'
import { forgetRunMode } from '@/stores/runMode.js'

// Formatting tests expect a zone eight hours ahead of UTC; the config sets TZ before the workers
// start, and this repeats it in case a worker was started another way. Node re-reads TZ on assignment.
process.env.TZ = 'Asia/Shanghai'

// No test inherits the bridge another test installed.
afterEach(removeFakeService)
// Nor the run mode another test put the page in: every test starts on the desktop.
afterEach(forgetRunMode)

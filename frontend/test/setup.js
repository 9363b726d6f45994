import { register } from 'node:module'
import { afterEach } from 'vitest'
import { removeFakeService } from './fakeService.js'

// Formatting tests expect a zone eight hours ahead of UTC; the config sets TZ before the workers
// start, and this repeats it in case a worker was started another way. Node re-reads TZ on assignment.
process.env.TZ = 'Asia/Shanghai'

// Once per worker: style sheets imported by the kit load as empty modules (see cssLoader.js).
if (!globalThis.__velmoraCssLoader) {
  register('./cssLoader.js', import.meta.url)
  globalThis.__velmoraCssLoader = true
}

// No test inherits the bridge another test installed.
afterEach(removeFakeService)

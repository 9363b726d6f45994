// One long call at a time, its reports in the state, and its cancel, over a fake progress channel.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { installFakeService } from '../../test/fakeService.js'
import { isCancelled, useLongWork } from './useLongWork.js'

let service
let listeners
beforeEach(() => {
  service = installFakeService()
  listeners = new Set()
  window.go.progress = {
    stream: 'page42abcd',
    listen: (fn) => {
      listeners.add(fn)
      return Promise.resolve(() => listeners.delete(fn))
    },
  }
})
afterEach(() => {
  listeners.clear()
})
const report = (r) => [...listeners].forEach((fn) => fn(r))

describe('a long call', () => {
  it('hands its work to the call, takes only its own reports, and stops listening at the end', async () => {
    const pending = service.hold('ExportCustomers')
    const { state, run } = useLongWork()
    const done = run((startCall) => startCall((work) => window.go.service.Service.ExportCustomers('/tmp/a.xlsx', work)))
    await flushPromises()
    const [{ args }] = pending
    const id = args[1].workId
    expect(id).toMatch(/^page42abcd\.\d+$/)
    expect(state.running).toBe(true)
    report({ id, phase: 'rows', done: 5000, total: 200000, last: false })
    report({ id: 'page42abcd.999', phase: 'rows', done: 1, total: 2, last: false })
    expect([state.phase, state.done, state.total, state.reporting]).toEqual(['rows', 5000, 200000, true])
    pending[0].resolve({ filePath: '/tmp/a.xlsx', rowCount: 200000 })
    await expect(done).resolves.toEqual({ filePath: '/tmp/a.xlsx', rowCount: 200000 })
    expect(state.running).toBe(false)
    expect(listeners.size).toBe(0)
  })

  it('refuses a second start while the first runs, from before its call is made', async () => {
    const { run } = useLongWork()
    let release
    const asking = new Promise((resolve) => {
      release = resolve
    })
    const first = run(() => asking)
    await expect(run(() => 'second')).resolves.toBeNull()
    release('first')
    await expect(first).resolves.toBe('first')
    await expect(run(() => 'third')).resolves.toBe('third')
  })

  it('sends its cancel once, by its work id', async () => {
    const pending = service.hold('ImportCustomers')
    service.answer('CancelWork', null)
    const { state, run, cancel } = useLongWork()
    const done = run((startCall) => startCall((work) => window.go.service.Service.ImportCustomers('/tmp/b.xlsx', work)))
    await flushPromises()
    await Promise.all([cancel(), cancel()])
    expect(service.callsOf('CancelWork')).toEqual([[state.id]])
    expect(state.cancelling).toBe(true)
    pending[0].reject(new Error('已导入 2000 行，已取消'))
    await expect(done).rejects.toSatisfy(isCancelled)
    expect(state.running).toBe(false)
  })

  it('runs without a work where the host has no channel', async () => {
    delete window.go.progress
    service.answer('CreateBackup', { filePath: '/b/x.zip', fileSize: 1 })
    const { run } = useLongWork()
    await run((startCall) => startCall((work) => window.go.service.Service.CreateBackup(...(work ? ['/b', work] : ['/b']))))
    expect(service.callsOf('CreateBackup')).toEqual([['/b']])
  })

  it.each([
    ['已取消', true],
    ['已导入 12 行，已取消', true],
    ['导出客户清单失败: 磁盘已满', false],
  ])('%s is a cancel: %s', (text, cancelled) => {
    expect(isCancelled(new Error(text))).toBe(cancelled)
  })
})

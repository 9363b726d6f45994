import { describe, expect, it } from 'vitest'
import { byMode, forgetRunMode, isServerMode, loadRunMode, modeOf, runMode } from './runMode.js'
import { installFakeService } from '../../test/fakeService.js'

describe('run mode', () => {
  it('is the desktop before anything was asked', () => {
    expect([runMode.mode, runMode.known, isServerMode()]).toEqual(['desktop', false, false])
  })

  it.each([
    ['server', 'server'],
    ['desktop', 'desktop'],
    // Only the exact word means the server: anything else is an older or confused back end.
    ['Server', 'desktop'],
    [' server', 'desktop'],
    ['', 'desktop'],
    [null, 'desktop'],
    [undefined, 'desktop'],
    [{ mode: 'server' }, 'desktop'],
  ])('an answer of %j is taken as %s', async (answer, mode) => {
    const service = installFakeService()
    service.answer('GetRunMode', answer)
    await expect(loadRunMode()).resolves.toBe(mode)
    expect([runMode.mode, runMode.known, isServerMode()]).toEqual([mode, true, mode === 'server'])
    expect(modeOf(answer)).toBe(mode)
  })

  it.each([
    ['refuses', (service) => service.fail('GetRunMode', '未知错误')],
    ['lacks the operation', () => {}],
  ])('counts as the desktop when the back end %s', async (_, arrange) => {
    arrange(installFakeService())
    await expect(loadRunMode()).resolves.toBe('desktop')
    expect([runMode.mode, runMode.known]).toEqual(['desktop', true])
  })

  it('asks once however often it is loaded', async () => {
    const service = installFakeService()
    service.answer('GetRunMode', 'server')
    await Promise.all([loadRunMode(), loadRunMode()])
    await loadRunMode()
    expect(service.callsOf('GetRunMode')).toEqual([[]])
  })

  it('hands the text of the mode the page runs in', async () => {
    expect(byMode('另存', '下载')).toBe('另存')
    installFakeService().answer('GetRunMode', 'server')
    await loadRunMode()
    expect(byMode('另存', '下载')).toBe('下载')
    forgetRunMode()
    expect(byMode('另存', '下载')).toBe('另存')
  })
})

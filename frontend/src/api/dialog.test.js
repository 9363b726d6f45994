import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { copyText, saveFile, selectDirectory, selectFile } from './dialog.js'
import { installFakeService, removeFakeService } from '../../test/fakeService.js'

let service
beforeEach(() => {
  service = installFakeService()
})
afterEach(() => {
  vi.unstubAllGlobals()
})

describe('dialog functions', () => {
  const filters = [{ pattern: '*.xlsx', name: 'Excel 文件 (*.xlsx)' }]

  it.each([
    ['selectFile', selectFile, 'SelectFile', undefined, { title: '选择文件', defaultDir: '', defaultName: '', filters: [] }],
    ['saveFile', saveFile, 'SaveFile', {}, { title: '保存文件', defaultDir: '', defaultName: '', filters: [] }],
    ['selectDirectory', selectDirectory, 'SelectDirectory', null, { title: '选择目录', defaultDir: '' }],
    [
      'saveFile',
      saveFile,
      'SaveFile',
      { title: '导出客户', defaultDir: 'D:/导出', defaultName: '客户清单', filters },
      { title: '导出客户', defaultDir: 'D:/导出', defaultName: '客户清单', filters },
    ],
    [
      'selectDirectory',
      selectDirectory,
      'SelectDirectory',
      { title: '备份到', defaultDir: 'D:/', defaultName: 'x', filters },
      { title: '备份到', defaultDir: 'D:/' },
    ],
  ])('%s sends the options with their defaults', async (_, dialog, operation, options, sent) => {
    service.answer(operation, '/chosen/path')
    await expect(dialog(options)).resolves.toBe('/chosen/path')
    expect(service.calls).toEqual([[operation, [sent]]])
  })

  it.each([[''], [null], [undefined]])('turns the answer %j of a cancelled dialog into the empty text', async (answer) => {
    service.answer('SelectFile', answer)
    await expect(selectFile()).resolves.toBe('')
  })

  it('passes a failure up with its text', async () => {
    service.fail('SaveFile', new Error('应用尚未就绪'))
    await expect(saveFile()).rejects.toThrow('应用尚未就绪')
  })
})

describe('copyText', () => {
  const stubWebClipboard = (writeText) => vi.stubGlobal('navigator', { clipboard: { writeText } })

  it.each([
    ['the program takes it', true, 'unused', true, false],
    ['the program refuses and the web view takes it', false, 'ok', true, true],
    ['both refuse', false, 'fail', false, true],
    ['the program refuses and the web view has no clipboard', false, 'none', false, false],
  ])('answers correctly when %s', async (_, programTakes, web, answer, webTried) => {
    if (programTakes) service.answer('SetClipboard', undefined)
    else service.fail('SetClipboard', '应用尚未就绪')
    const writeText = vi.fn(() => (web === 'fail' ? Promise.reject(new Error('denied')) : Promise.resolve()))
    if (web === 'none') vi.stubGlobal('navigator', {})
    else stubWebClipboard(writeText)

    await expect(copyText('合同号 HT-001')).resolves.toBe(answer)
    expect(service.calls).toEqual([['SetClipboard', ['合同号 HT-001']]])
    if (webTried) expect(writeText).toHaveBeenCalledWith('合同号 HT-001')
    else expect(writeText).not.toHaveBeenCalled()
  })

  it('falls back when the bridge is missing altogether', async () => {
    removeFakeService()
    const writeText = vi.fn().mockResolvedValue(undefined)
    stubWebClipboard(writeText)
    await expect(copyText('x')).resolves.toBe(true)
  })
})

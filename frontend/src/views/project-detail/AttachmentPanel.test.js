import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { ElMessage, ElMessageBox } from 'element-plus'
import AttachmentPanel from './AttachmentPanel.vue'
import { installFakeService } from '../../../test/fakeService.js'
import { enterRunMode } from '../../../test/runMode.js'

const ANY_FILE = [{ name: '所有文件 (*.*)', pattern: '*.*' }]

const quote = {
  id: 41, projectId: 7, fileName: '报价单 第2版.pdf', savePath: 'attachment\\project\\7\\20260301083000_报价单 第2版.pdf',
  fileSize: 1536, uploadTime: '2026-03-01T00:30:00Z',
}
const drawing = {
  id: 40, projectId: 7, fileName: '幕墙节点深化设计图（终版）.dwg', savePath: 'attachment\\project\\7\\20260228120000_幕墙节点深化设计图（终版）.dwg',
  fileSize: 3 * 1024 * 1024, uploadTime: '2026-02-28T04:00:00Z',
}
const note = { id: 39, projectId: 7, fileName: '现场.txt', savePath: 'attachment\\project\\7\\20260227090000_现场.txt', fileSize: 1023, uploadTime: '2026-02-27T01:00:00Z' }

let wrapper
// The table draws its columns a tick after it is mounted.
async function showPanel(props = {}) {
  wrapper = mount(AttachmentPanel, { props: { projectId: 7, attachments: [quote, drawing, note], ...props }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessageBox.close()
  ElMessage.closeAll()
  await vi.waitFor(() => expect(document.querySelector('.el-message')).toBeNull())
})

const rows = () => [...document.querySelectorAll('.attachments .el-table__body-wrapper tbody tr')]
const cells = (row) => [...row.querySelectorAll('.cell')].map((cell) => cell.textContent.trim())
const link = (row, text) => [...row.querySelectorAll('button')].find((l) => l.textContent.trim() === text)
const uploadButton = () => [...document.querySelectorAll('.attachments button')].find((b) => b.textContent.trim() === '上传附件')
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
const toastTypes = () => [...document.querySelectorAll('.el-message')].map((e) => [...e.classList].find((c) => /^el-message--/.test(c)))
const changes = () => wrapper.emitted('changed') ?? []

describe('attachment panel: the list', () => {
  it('shows each file with its size and local upload time, and its three actions', async () => {
    await showPanel()
    expect(rows().map(cells)).toEqual([
      ['报价单 第2版.pdf', '1.5 KB', '2026-03-01 08:30', '打开另存删除'],
      ['幕墙节点深化设计图（终版）.dwg', '3.00 MB', '2026-02-28 12:00', '打开另存删除'],
      ['现场.txt', '1023 B', '2026-02-27 09:00', '打开另存删除'],
    ])
  })

  it('an empty project says so; nothing can be uploaded before the project is read', async () => {
    await showPanel({ attachments: [], disabled: true })
    expect(document.querySelector('.attachments .el-table__empty-text').textContent).toBe('暂无附件')
    expect(uploadButton().disabled).toBe(true)
  })
})

describe('attachment panel: upload', () => {
  it('uploads the chosen file to this project, names it in the toast and asks for a reload', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/home/li/文档/报价单 第2版.pdf')
    service.answer('UploadProjectAttachment', { fileName: '报价单 第2版.pdf', savePath: quote.savePath, fileSize: 1536, uploadTime: '2026-03-01 08:30:00' })
    await showPanel()
    uploadButton().click()
    await flushPromises()
    expect(service.calls).toEqual([
      ['SelectFile', [{ title: '选择要上传的附件', defaultDir: '', defaultName: '', filters: ANY_FILE }]],
      ['UploadProjectAttachment', [7, '/home/li/文档/报价单 第2版.pdf']],
    ])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['附件「报价单 第2版.pdf」上传成功']))
    expect(changes()).toHaveLength(1)
  })

  it('keeps the button busy while a large file is copied in', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/data/整站航拍素材.mp4')
    const pending = service.hold('UploadProjectAttachment')
    await showPanel()
    uploadButton().click()
    await flushPromises()
    expect(uploadButton().classList).toContain('is-loading')
    pending[0].resolve({ fileName: '整站航拍素材.mp4' })
    await flushPromises()
    expect(uploadButton().classList).not.toContain('is-loading')
    expect(changes()).toHaveLength(1)
  })
})

describe('attachment panel: open and save a copy', () => {
  it('"打开" hands the stored path to the file manager and says nothing when that works', async () => {
    const service = installFakeService()
    service.answer('OpenAttachment', null)
    await showPanel()
    link(rows()[1], '打开').click()
    await flushPromises()
    expect(service.calls).toEqual([['OpenAttachment', [drawing.savePath]]])
    expect(toastTexts()).toEqual([])
    expect(changes()).toEqual([])
  })

  it('"另存" proposes the file\'s own name, copies to the chosen target and reloads nothing', async () => {
    const service = installFakeService()
    service.answer('SaveFile', '/home/li/桌面/幕墙节点深化设计图（终版）.dwg')
    service.answer('SaveAttachmentAs', null)
    await showPanel()
    link(rows()[1], '另存').click()
    await flushPromises()
    expect(service.calls).toEqual([
      ['SaveFile', [{ title: '附件另存为', defaultDir: '', defaultName: '幕墙节点深化设计图（终版）.dwg', filters: [] }]],
      ['SaveAttachmentAs', [drawing.savePath, '/home/li/桌面/幕墙节点深化设计图（终版）.dwg']],
    ])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['附件已另存']))
    expect(changes()).toEqual([])
  })

  it('keeps "另存" of that row busy while its copy runs; the other rows stay free', async () => {
    const service = installFakeService()
    service.answer('SaveFile', '/mnt/u盘/图纸.dwg')
    const pending = service.hold('SaveAttachmentAs')
    await showPanel()
    link(rows()[1], '另存').click()
    await flushPromises()
    expect(link(rows()[1], '另存').classList).toContain('is-disabled')
    expect(link(rows()[0], '另存').classList).not.toContain('is-disabled')
    pending[0].resolve(null)
    await flushPromises()
    expect(link(rows()[1], '另存').classList).not.toContain('is-disabled')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['附件已另存']))
  })
})

describe('attachment panel: a cancelled file dialog', () => {
  it.each([
    ['上传附件', 'SelectFile', 'UploadProjectAttachment', () => uploadButton()],
    ['另存', 'SaveFile', 'SaveAttachmentAs', () => link(rows()[0], '另存')],
  ])('after "%s" sends nothing further and shows nothing', async (_, dialog, operation, control) => {
    const service = installFakeService()
    service.answer(dialog, '')
    service.answer(operation, null)
    await showPanel()
    control().click()
    await flushPromises()
    expect(service.calls.map(([name]) => name)).toEqual([dialog])
    expect(toastTexts()).toEqual([])
    expect(changes()).toEqual([])
  })
})

describe('attachment panel: failures', () => {
  // [what the user does, operation that fails, its text, control]
  it.each([
    ['upload', 'UploadProjectAttachment', '源文件不存在或不是有效文件', () => uploadButton()],
    ['upload', 'SelectFile', '应用尚未就绪', () => uploadButton()],
    ['open', 'OpenAttachment', '附件文件不存在或已被移动', () => link(rows()[0], '打开')],
    ['open', 'OpenAttachment', '打开文件所在位置失败: 没有可以打开文件夹的程序', () => link(rows()[0], '打开')],
    ['save a copy', 'SaveAttachmentAs', '复制文件失败 /mnt/u盘/报价单 第2版.pdf: 设备上没有空间', () => link(rows()[0], '另存')],
    ['save a copy', 'SaveFile', '应用尚未就绪', () => link(rows()[0], '另存')],
  ])('%s: %s failing shows "%s" as an error and changes nothing', async (_, failing, text, control) => {
    const service = installFakeService({ fallback: (name) => (name === 'SaveFile' ? '/mnt/u盘/报价单 第2版.pdf' : '/tmp/x.pdf') })
    service.fail(failing, new Error(text))
    await showPanel()
    control().click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual([text]))
    expect(toastTypes()).toEqual(['el-message--error'])
    expect(changes()).toEqual([])
    expect(rows()).toHaveLength(3)
    // The control can be used again.
    expect(uploadButton().classList).not.toContain('is-loading')
    expect(link(rows()[0], '另存').classList).not.toContain('is-disabled')
  })
})

describe('attachment panel: delete', () => {
  async function askToDelete(row) {
    link(row, '删除').click()
    await vi.waitFor(() => expect(document.querySelector('.el-message-box__message')?.textContent).toBe('确定删除该附件吗？'))
    expect(document.querySelector('.el-message-box__title').textContent).toBe('提示')
  }
  const pressBoxButton = (text) =>
    [...document.querySelectorAll('.el-message-box__btns button')].find((b) => b.textContent.trim() === text).click()

  it('asks first; on "确定" deletes that attachment, says so and asks for a reload', async () => {
    const service = installFakeService()
    service.answer('DeleteAttachment', null)
    await showPanel()
    await askToDelete(rows()[2])
    expect(service.calls).toEqual([])
    pressBoxButton('确定')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['附件已删除']))
    expect(service.calls).toEqual([['DeleteAttachment', [note.id]]])
    expect(changes()).toHaveLength(1)
  })

  it('"取消" sends nothing and shows nothing', async () => {
    const service = installFakeService()
    service.answer('DeleteAttachment', null)
    await showPanel()
    await askToDelete(rows()[0])
    pressBoxButton('取消')
    await vi.waitFor(() => expect(document.querySelector('.el-message-box')?.style.display ?? 'none').toBe('none'))
    await flushPromises()
    expect(service.calls).toEqual([])
    expect(toastTexts()).toEqual([])
    expect(changes()).toEqual([])
  })

  it('a refusal is shown with the service\'s text and the row stays', async () => {
    const service = installFakeService()
    service.fail('DeleteAttachment', new Error('没有操作权限'))
    await showPanel()
    await askToDelete(rows()[0])
    pressBoxButton('确定')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(changes()).toEqual([])
    expect(rows()).toHaveLength(3)
  })
})

describe('attachment panel in either run mode', () => {
  // mode, the actions of a row, the copy's link, what the copy asks for, the toast once it is done
  it.each([
    ['desktop', '打开另存删除', '另存', '/home/li/桌面/幕墙节点深化设计图（终版）.dwg', '附件已另存'],
    // A browser has no file manager, and the copy comes as a download of the file's own name.
    ['server', '下载删除', '下载', 'download:幕墙节点深化设计图（终版）.dwg', '附件已开始下载'],
  ])('in %s mode a row offers "%s"; "%s" copies to %s and says "%s"', async (mode, actions, copy, target, done) => {
    await enterRunMode(mode)
    const service = installFakeService()
    service.answer('SaveFile', target)
    service.answer('SaveAttachmentAs', null)
    await showPanel()
    expect(rows().map((row) => cells(row)[3])).toEqual([actions, actions, actions])
    expect(link(rows()[1], '打开') !== undefined).toBe(mode === 'desktop')
    link(rows()[1], copy).click()
    await flushPromises()
    expect(service.calls).toEqual([
      ['SaveFile', [{ title: '附件另存为', defaultDir: '', defaultName: drawing.fileName, filters: [] }]],
      ['SaveAttachmentAs', [drawing.savePath, target]],
    ])
    await vi.waitFor(() => expect(toastTexts()).toEqual([done]))
    expect(changes()).toEqual([])
  })

  it.each(['desktop', 'server'])('in %s mode an upload hands the chosen file\'s handle on', async (mode) => {
    await enterRunMode(mode)
    const chosen = mode === 'server' ? 'upload:9f2c41' : '/home/li/文档/报价单 第2版.pdf'
    const service = installFakeService()
    service.answer('SelectFile', chosen)
    service.answer('UploadProjectAttachment', { fileName: '报价单 第2版.pdf' })
    await showPanel()
    uploadButton().click()
    await flushPromises()
    expect(service.callsOf('UploadProjectAttachment')).toEqual([[7, chosen]])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['附件「报价单 第2版.pdf」上传成功']))
  })
})

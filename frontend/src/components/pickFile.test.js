import { afterEach, describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus'
import { ALL_FILES, pickFile, pickPath } from './pickFile.js'
import { installFakeService } from '../../test/fakeService.js'

const errorToasts = () => [...document.querySelectorAll('.el-message--error .el-message__content')].map((e) => e.textContent)

afterEach(() => {
  ElMessage.closeAll()
  document.body.innerHTML = ''
})

describe('pickFile', () => {
  it('asks the open dialog with the title and its own copy of the filters, and answers the path', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/home/li/现场照片.jpg')
    await expect(pickFile('选择日志附件', ALL_FILES)).resolves.toBe('/home/li/现场照片.jpg')
    const [[options]] = service.callsOf('SelectFile')
    expect(options).toEqual({
      title: '选择日志附件',
      defaultDir: '',
      defaultName: '',
      filters: [{ name: '所有文件 (*.*)', pattern: '*.*' }],
    })
    expect(options.filters[0]).not.toBe(ALL_FILES[0])
    expect(Object.isFrozen(options.filters[0])).toBe(false)
  })

  it('a cancelled dialog answers the empty text and shows nothing', async () => {
    installFakeService().answer('SelectFile', '')
    await expect(pickFile('选择报价文件', ALL_FILES)).resolves.toBe('')
    expect(document.querySelector('.el-message')).toBeNull()
  })

  it.each([
    ['pickFile', () => pickFile('选择备份包', ALL_FILES)],
    ['pickPath', () => pickPath(() => Promise.reject(new Error('应用尚未就绪')))],
  ])('%s: a dialog that fails answers the empty text and shows why', async (_, pick) => {
    installFakeService().fail('SelectFile', new Error('应用尚未就绪'))
    await expect(pick()).resolves.toBe('')
    await vi.waitFor(() => expect(errorToasts()).toEqual(['应用尚未就绪']))
  })
})

import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import FilePathField from './FilePathField.vue'
import { PDF_FILES } from './pickFile.js'
import { installFakeService } from '../../test/fakeService.js'
import { enterRunMode } from '../../test/runMode.js'

let wrapper
function showField(props) {
  wrapper = mount(FilePathField, {
    props: { title: '选择报价文件', modelValue: '', 'onUpdate:modelValue': (value) => wrapper.setProps({ modelValue: value }), ...props },
  })
  return wrapper
}
const input = () => wrapper.find('input').element

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

describe('file path field', () => {
  it('shows the path read-only with its placeholder beside "选择文件"', () => {
    showField({ modelValue: 'D:/报价/一期.pdf', placeholder: '可选择 PDF 报价文件' })
    expect([input().value, input().readOnly, input().placeholder]).toEqual(['D:/报价/一期.pdf', true, '可选择 PDF 报价文件'])
    expect(wrapper.find('button').text()).toBe('选择文件')
  })

  it('takes the picked path, asked for with its title and filters', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/home/li/二期报价.pdf')
    showField({ filters: PDF_FILES })
    await wrapper.find('button').trigger('click')
    await flushPromises()
    expect(service.callsOf('SelectFile')[0][0]).toMatchObject({
      title: '选择报价文件',
      filters: [{ name: 'PDF 文件 (*.pdf)', pattern: '*.pdf' }],
    })
    expect(wrapper.emitted('update:modelValue')).toEqual([['/home/li/二期报价.pdf']])
    expect(input().value).toBe('/home/li/二期报价.pdf')
  })

  it('offers every file unless told otherwise, and keeps the path when the choice is cancelled', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '')
    showField({ modelValue: '/home/li/旧照片.jpg' })
    await wrapper.find('button').trigger('click')
    await flushPromises()
    expect(service.callsOf('SelectFile')[0][0].filters).toEqual([{ name: '所有文件 (*.*)', pattern: '*.*' }])
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    expect(input().value).toBe('/home/li/旧照片.jpg')
  })
})

describe('file path field in either run mode', () => {
  // mode, read-only, placeholder, the buttons beside it
  it.each([
    ['desktop', true, '可选择 PDF 报价文件', ['选择文件']],
    // A browser would only upload the file, which the field never keeps: the place is typed instead.
    ['server', false, '可填写文件的存放位置（文件本身不会上传）', []],
  ])('in %s mode: read-only %s, placeholder %s, buttons %j', async (mode, readOnly, placeholder, buttons) => {
    await enterRunMode(mode)
    const service = installFakeService()
    showField({ placeholder: '可选择 PDF 报价文件' })
    expect([input().readOnly, input().placeholder]).toEqual([readOnly, placeholder])
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(buttons)
    expect(service.calls).toEqual([])
  })

  it('on the team server takes the typed place as it is', async () => {
    await enterRunMode('server')
    showField({})
    await wrapper.find('input').setValue('共享盘\\二期\\报价.pdf')
    expect(wrapper.emitted('update:modelValue').at(-1)).toEqual(['共享盘\\二期\\报价.pdf'])
  })
})

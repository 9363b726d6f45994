import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import CustomerPicker from './CustomerPicker.vue'
import { PICKER_DELAY_MS, pickerQuery } from './customerPicking.js'
import { installFakeService } from '../../test/fakeService.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
})

const mountPicker = (props = {}) => {
  wrapper = mount(CustomerPicker, { props, attachTo: document.body })
  return wrapper
}
const shownName = () => wrapper.find('.el-select__placeholder').text()
const optionTexts = () => [...document.querySelectorAll('.el-select-dropdown__item')].map((o) => o.textContent.trim())
const emptyText = () => document.querySelector('.el-select-dropdown__empty')?.textContent.trim()

describe('customer picker', () => {
  it('shows a chosen customer beyond the results by the name read once by its id', async () => {
    const service = installFakeService()
    service.answer('GetCustomer', { id: 150000, name: '远方的第十五万号客户' })
    mountPicker({ modelValue: 150000 })
    await flushPromises()
    expect(service.callsOf('GetCustomer')).toEqual([[150000]])
    await vi.waitFor(() => expect(shownName()).toBe('远方的第十五万号客户'))
    expect(service.callsOf('ListCustomers')).toEqual([])
  })

  it('takes the name the screen knows without asking', async () => {
    const service = installFakeService()
    mountPicker({ modelValue: 3, label: '华东建设集团' })
    await flushPromises()
    expect(shownName()).toBe('华东建设集团')
    expect(service.calls).toEqual([])
  })

  it('asks the customer list once typing pauses, for the last text only, and picks by id', async () => {
    vi.useFakeTimers()
    const service = installFakeService()
    service.handle('ListCustomers', (q) => Promise.resolve({ list: [{ id: 7, name: `${q.keyword}机电有限公司` }], total: 1 }))
    mountPicker()
    const input = wrapper.find('input')
    for (const text of ['华', '华东', '华东科']) {
      input.element.value = text
      await input.trigger('input')
      vi.advanceTimersByTime(PICKER_DELAY_MS / 2)
    }
    expect(service.callsOf('ListCustomers')).toEqual([])
    vi.advanceTimersByTime(PICKER_DELAY_MS)
    await flushPromises()
    expect(service.callsOf('ListCustomers')).toEqual([[pickerQuery('华东科')]])
    expect(optionTexts()).toEqual(['华东科机电有限公司'])
    document.querySelector('.el-select-dropdown__item').click()
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')).toEqual([[7]])
    expect(wrapper.emitted('change')).toEqual([[7, '华东科机电有限公司']])
    // No text but the last was ever sent.
    expect(service.callsOf('ListCustomers').map(([q]) => q.keyword).filter((k) => k !== '华东科' && k !== '')).toEqual([])
  })

  it.each([
    ['no customer matches', (service) => service.answer('ListCustomers', { list: [], total: 0 }), '没有匹配的客户'],
    ['the list fails', (service) => service.fail('ListCustomers', '尚未登录'), '客户加载失败，请重试'],
  ])('says so when %s', async (_what, arrange, text) => {
    vi.useFakeTimers()
    const service = installFakeService()
    arrange(service)
    mountPicker()
    const input = wrapper.find('input')
    input.element.value = '无此客户'
    await input.trigger('input')
    vi.advanceTimersByTime(PICKER_DELAY_MS)
    await flushPromises()
    await vi.waitFor(() => expect(emptyText()).toBe(text))
  })
})

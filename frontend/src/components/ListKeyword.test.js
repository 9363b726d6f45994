import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ListKeyword from './ListKeyword.vue'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

describe('list keyword box', () => {
  it('searches on Enter, but not on the Enter that confirms a word of the input method', async () => {
    wrapper = mount(ListKeyword, { props: { placeholder: '搜索客户' } })
    const input = wrapper.find('input')
    input.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }))
    expect(wrapper.emitted('search')).toBeUndefined()
    await input.trigger('keydown', { key: 'Enter' })
    expect(wrapper.emitted('search')).toHaveLength(1)
  })
})

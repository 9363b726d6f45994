import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AboutView from './AboutView.vue'
import { installFakeService } from '../../../test/fakeService.js'

const rows = (wrapper) => wrapper.findAll('.kv').map((row) => [row.find('.k').text(), row.find('.v').text()])

describe('about screen', () => {
  it('shows the folder the data is kept in, as the back end answers it', async () => {
    const service = installFakeService()
    service.answer('GetDataDirectory', '/home/li/.local/share/velmora')
    const wrapper = mount(AboutView)
    await flushPromises()
    expect(service.callsOf('GetDataDirectory')).toEqual([[]])
    expect(rows(wrapper).at(-1)).toEqual(['数据目录', '/home/li/.local/share/velmora'])
    expect(rows(wrapper)).toHaveLength(6)
  })

  it('leaves the row out when the folder cannot be asked for', async () => {
    const service = installFakeService()
    service.fail('GetDataDirectory', new Error('尚未登录'))
    const wrapper = mount(AboutView)
    await flushPromises()
    expect(rows(wrapper).map(([label]) => label)).not.toContain('数据目录')
    expect(rows(wrapper)).toHaveLength(5)
  })
})

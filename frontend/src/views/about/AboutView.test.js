import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AboutView from './AboutView.vue'
import { installFakeService } from '../../../test/fakeService.js'
import { enterRunMode } from '../../../test/runMode.js'
import { runtimeEnvironmentText } from '@/utils/runtimeEnvironment.js'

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

describe('about screen in either run mode', () => {
  it.each([
    ['desktop', runtimeEnvironmentText(), '本地 SQLite 单文件，业务数据不上传', '软件目录 ./attachment'],
    ['server', '团队服务器（浏览器访问）', '服务器上的 SQLite 单文件，业务数据不出局域网', '服务器数据目录 ./attachment'],
  ])('in %s mode names the environment %s and where the data is', async (mode, environment, storage, attachments) => {
    await enterRunMode(mode)
    installFakeService().answer('GetDataDirectory', '/var/lib/velmora')
    const wrapper = mount(AboutView)
    await flushPromises()
    expect(rows(wrapper).slice(2)).toEqual([
      ['运行环境', environment],
      ['数据存储', storage],
      ['附件目录', attachments],
      ['数据目录', '/var/lib/velmora'],
    ])
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import AutoBackupCard from './AutoBackupCard.vue'
import AutoBackupWarning from '../dashboard/AutoBackupWarning.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'
import { enterRunMode } from '../../../test/runMode.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const staff = { userId: 2, username: 'lisi', role: 'staff', roleName: '普通员工' }
const FOLDER = '/media/移动硬盘/墨衡簿自动备份'
const pkg = (stamp, time, size) => ({
  fileName: `velmora_auto_${stamp}.zip`,
  filePath: `${FOLDER}/velmora_auto_${stamp}.zip`,
  createTime: time,
  fileSize: size,
  verified: true,
})
const NEWEST = pkg('20260304_081500', '2026-03-04 08:15:00', 3 * 1024 * 1024)
const OLDER = pkg('20260303_090000', '2026-03-03 09:00:00', 1536)
const state = (more = {}) => ({
  enabled: false,
  folder: '',
  keepCount: 7,
  running: false,
  last: { fileName: '', filePath: '', createTime: '', fileSize: 0, verified: false },
  lastRunTime: '',
  lastError: '',
  warning: '',
  ...more,
})

let wrapper
let service

async function show(component, { user = admin, settings = state(), list = [], settingsError } = {}) {
  service = installFakeService()
  if (settingsError) service.fail('GetAutoBackupSettings', settingsError)
  else service.answer('GetAutoBackupSettings', settings)
  service.answer('ListAutoBackups', list)
  service.answer('Logout', null)
  useUserStore().applyUser(user)
  const router = createAppRouter(createMemoryHistory(), [
    { path: '/tools', component },
    { path: '/login', component: { render: () => 'sign-in' }, meta: { public: true } },
  ])
  await router.push('/tools')
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return router
}

const button = (text, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const noticeText = () => wrapper.find('.card-notice .el-alert__title').text()
const rows = () => wrapper.findAll('.kept tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
const messageBox = () => [...document.querySelectorAll('.el-message-box')].at(-1)
const toasts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((m) => m.textContent)

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  ElMessageBox.close()
  document.body.innerHTML = ''
})

describe('the automatic backup card', () => {
  it.each([
    ['no folder yet', state(), '自动备份未开启：请先选择备份目录，再打开开关并保存。', true],
    ['a folder, switched off', state({ folder: FOLDER }), '自动备份已关闭。打开开关并保存后，每天第一次启动程序时自动备份。', false],
    [
      'switched on',
      state({ enabled: true, folder: FOLDER, keepCount: 5 }),
      '自动备份已开启：每天第一次启动程序时在后台备份到所选目录，保留最近 5 份。',
      false,
    ],
  ])('says plainly where it stands: %s', async (_, settings, text, switchOff) => {
    await show(AutoBackupCard, { settings })
    expect(noticeText()).toBe(text)
    expect(wrapper.find('.el-switch').classes().includes('is-disabled')).toBe(switchOff)
    expect(button('立即备份').disabled).toBe(!settings.folder)
  })

  it('saves the folder chosen in the folder dialog with the switch and the number', async () => {
    await show(AutoBackupCard)
    service.answer('SelectDirectory', FOLDER)
    service.answer('SaveAutoBackupSettings', null)
    button('选择目录').click()
    await flushPromises()
    expect(service.callsOf('SelectDirectory')).toEqual([[{ title: '选择自动备份目录', defaultDir: '' }]])
    expect(wrapper.find('.folder input').element.value).toBe(FOLDER)
    await wrapper.find('.el-switch').trigger('click')
    button('保存设置').click()
    await flushPromises()
    expect(service.callsOf('SaveAutoBackupSettings')).toEqual([[{ enabled: true, folder: FOLDER, keepCount: 7 }]])
    expect(toasts()).toEqual(['自动备份设置已保存'])
    expect(service.callsOf('GetAutoBackupSettings')).toHaveLength(2)
  })

  it('shows the last backup and the kept packages, backs up now and shows a failure with its reason', async () => {
    await show(AutoBackupCard, {
      settings: state({ enabled: true, folder: FOLDER, last: NEWEST, lastRunTime: '2026-03-04 08:15:09' }),
      list: [NEWEST, OLDER],
    })
    expect(wrapper.find('.last').text().replace(/\s+/g, ' ')).toBe('上次自动备份：2026-03-04 08:15:00·3.00 MB ·已校验')
    expect(rows()).toEqual([
      ['velmora_auto_20260304_081500.zip', '2026-03-04 08:15:00', '3.00 MB', '已校验', '恢复'],
      ['velmora_auto_20260303_090000.zip', '2026-03-03 09:00:00', '1.5 KB', '已校验', '恢复'],
    ])
    service.fail('RunAutoBackup', '自动备份目录不存在: ' + FOLDER)
    service.answer('GetAutoBackupSettings', state({ enabled: true, folder: FOLDER, last: NEWEST, lastRunTime: '2026-03-05 09:00:00', lastError: '自动备份目录不存在: ' + FOLDER }))
    button('立即备份').click()
    await flushPromises()
    expect(service.callsOf('RunAutoBackup')).toEqual([[]])
    expect(toasts()).toEqual(['自动备份目录不存在: ' + FOLDER])
    expect(wrapper.find('.last-error').text()).toBe(`上次失败（2026-03-05 09:00:00）：自动备份目录不存在: ${FOLDER}`)
  })

  it('restores a kept package after the same warning as the manual restore, then signs out', async () => {
    const router = await show(AutoBackupCard, { settings: state({ enabled: true, folder: FOLDER, last: NEWEST }), list: [NEWEST, OLDER] })
    service.answer('RestoreBackup', { filePath: OLDER.filePath })
    wrapper.findAll('.kept tbody tr')[1].find('button').element.click()
    await vi.waitFor(() => expect(messageBox()?.querySelector('.el-message-box__title')?.textContent).toBe('高危操作确认'))
    expect(messageBox().querySelector('.el-message-box__message').textContent).toContain('覆盖当前本地全部数据')
    button('确定覆盖恢复', messageBox()).click()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
    expect(service.callsOf('RestoreBackup')).toEqual([[OLDER.filePath]])
    expect(service.callsOf('Logout')).toEqual([[]])
  })

  it('shows a failed read of the settings in the card instead of a toast', async () => {
    await show(AutoBackupCard, { settingsError: '读取自动备份设置失败: disk I/O error' })
    expect(wrapper.find('.auto-backup-card .el-alert--error').exists()).toBe(true)
    expect(noticeText()).toBe('读取自动备份设置失败: disk I/O error')
    expect(toasts()).toEqual([])
  })
})

describe('the home screen warning', () => {
  it.each([
    ['a failed run', admin, '自动备份失败（2026-03-05 09:00:00）：自动备份目录不存在: /media/usb', 1],
    ['all well', admin, '', 1],
    ['a staff user, who is not asked', staff, '自动备份失败', 0],
  ])('%s', async (_, user, warning, asked) => {
    await show(AutoBackupWarning, { user, settings: state({ enabled: true, folder: FOLDER, warning }) })
    expect(service.callsOf('GetAutoBackupSettings')).toHaveLength(asked)
    const shown = wrapper.find('.auto-backup-warning')
    expect(shown.exists()).toBe(asked === 1 && warning !== '')
    if (shown.exists()) {
      expect(shown.find('.el-alert__title').text()).toBe(warning)
      expect(shown.find('a').attributes('href')).toContain('/tools')
    }
  })
})

describe('the automatic backup card in either run mode', () => {
  const SERVER_FOLDER = '/srv/备份/墨衡簿自动备份'
  const input = () => wrapper.find('.folder input').element
  const type = async (value) => {
    input().value = value
    input().dispatchEvent(new Event('input'))
    await flushPromises()
  }

  it.each([
    ['desktop', '自动备份未开启：请先选择备份目录，再打开开关并保存。', '请先选择备份目录', true, ['选择目录']],
    // A browser has no folder dialog: the administrator types a folder on the server.
    ['server', '自动备份未开启：请先填写服务器上的备份目录，再打开开关并保存。', '请先填写备份目录', false, []],
  ])('in %s mode without a folder it says "%s"', async (mode, notice, hint, readOnly, folderButtons) => {
    await enterRunMode(mode)
    await show(AutoBackupCard)
    expect(noticeText()).toBe(notice)
    expect(wrapper.find('.hint').text()).toBe(hint)
    expect(input().readOnly).toBe(readOnly)
    expect(wrapper.findAll('.folder-row button').map((b) => b.text())).toEqual(folderButtons)
  })

  it('on the team server saves the folder as typed, which also lets the switch on', async () => {
    await enterRunMode('server')
    await show(AutoBackupCard)
    service.answer('SaveAutoBackupSettings', null)
    expect(wrapper.find('.el-switch').classes()).toContain('is-disabled')
    await type(SERVER_FOLDER)
    expect(wrapper.find('.el-switch').classes()).not.toContain('is-disabled')
    await wrapper.find('.el-switch').trigger('click')
    button('保存设置').click()
    await flushPromises()
    expect(service.callsOf('SaveAutoBackupSettings')).toEqual([[{ enabled: true, folder: SERVER_FOLDER, keepCount: 7 }]])
    expect(service.callsOf('SelectDirectory')).toEqual([])
  })

  it.each([
    ['desktop', ['恢复', '恢复']],
    // The server takes no path from the page: a kept package is restored by uploading it.
    ['server', []],
  ])('in %s mode the kept packages offer %j', async (mode, actions) => {
    await enterRunMode(mode)
    await show(AutoBackupCard, { settings: state({ enabled: true, folder: FOLDER, last: NEWEST }), list: [NEWEST, OLDER] })
    expect(rows().map((row) => row[0])).toEqual([NEWEST.fileName, OLDER.fileName])
    expect(wrapper.findAll('.kept tbody button').map((b) => b.text())).toEqual(actions)
  })
})

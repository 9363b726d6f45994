import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import ToolsView from './ToolsView.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'
import { enterRunMode } from '../../../test/runMode.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const staff = { userId: 2, username: 'lisi', role: 'staff', roleName: '普通员工' }
const account = (id, username, more = {}) => ({
  id,
  username,
  role: 'staff',
  roleName: '普通员工',
  enable: 1,
  createTime: '2026-03-01T08:30:00Z',
  ...more,
})
const ACCOUNTS = [
  account(1, 'admin', { role: 'admin', roleName: '管理员' }),
  account(2, 'lisi'),
  account(3, 'wangwu', { enable: 0, createTime: '' }),
]
const RESTORE_WARNING =
  '恢复操作会【覆盖当前本地全部数据】，包括客户、项目、回款记录与附件文件，且不可撤销。确定继续吗？'

const NO_AUTO_BACKUP = {
  enabled: false,
  folder: '',
  keepCount: 7,
  running: false,
  last: { fileName: '', filePath: '', createTime: '', fileSize: 0, verified: false },
  lastRunTime: '',
  lastError: '',
  warning: '',
}

let wrapper
let router
let service

/** A fake bridge that signs out and answers the account list, and the screen shown for the user. */
async function showTools(user = admin, { accounts = ACCOUNTS, backupStatus } = {}) {
  service = installFakeService()
  service.answer('ListUsers', accounts)
  service.answer('Logout', null)
  service.answer('GetAutoBackupSettings', NO_AUTO_BACKUP)
  service.answer('ListAutoBackups', [])
  if (backupStatus instanceof Error) service.fail('GetBackupStatus', backupStatus)
  else if (backupStatus) service.answer('GetBackupStatus', backupStatus)
  useUserStore().applyUser(user)
  router = createAppRouter(createMemoryHistory(), [
    { path: '/tools', component: ToolsView },
    { path: '/login', component: { render: () => 'sign-in' }, meta: { public: true } },
  ])
  await router.push('/tools')
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const cardTitles = () => wrapper.findAll('.zvr-card-title').map((title) => title.text())
const tile = (title) => wrapper.findAll('.tool-card').find((card) => card.find('.tool-title').text() === title)
const button = (text, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const rowTexts = () =>
  wrapper.findAll('.account-card .el-table__body-wrapper tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
const rowButton = (username, text) => {
  const row = wrapper.findAll('.account-card .el-table__body-wrapper tbody tr').find((tr) => tr.find('td').text() === username)
  return row.findAll('button').find((b) => b.text() === text)
}
/** The toasts showing, each as [kind, text]. */
const toasts = () =>
  [...document.querySelectorAll('.el-message')].map((m) => [
    ['error', 'warning', 'success'].find((kind) => m.classList.contains(`el-message--${kind}`)),
    m.querySelector('.el-message__content').textContent,
  ])
// The box that is opening; one that is still closing stays in the page for its animation.
const messageBox = () => [...document.querySelectorAll('.el-message-box')].at(-1)
const dialog = (className) => document.querySelector(`.${className}`)
const isOpen = (className) => dialog(className)?.closest('.el-overlay')?.style.display !== 'none'
const isBusy = (b) => b.classList.contains('is-loading')
// Texts of the rule messages shown; one that is being taken away is left empty for its animation.
const errorsIn = (root) =>
  [...root.querySelectorAll('.el-form-item__error')].map((e) => e.textContent.trim()).filter((text) => text !== '')

function type(input, value) {
  input.value = value
  input.dispatchEvent(new Event('input'))
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  ElMessageBox.close()
  document.body.innerHTML = ''
})

describe('who sees what', () => {
  it('a staff user gets both backup buttons off with the note under each, no account card and no account list call', async () => {
    await showTools(staff)
    for (const title of ['数据备份', '数据恢复']) {
      expect(tile(title).find('button').attributes('disabled')).toBeDefined()
      expect(tile(title).find('.tool-tip').text()).toBe('仅管理员可执行')
    }
    expect(cardTitles()).toEqual(['数据备份与恢复', 'Excel 导入导出', '修改密码'])
    expect(service.callsOf('ListUsers')).toEqual([])
  })

  it('an administrator gets working buttons without the note, and the account table as the columns say', async () => {
    await showTools(admin)
    expect(tile('数据备份').find('button').attributes('disabled')).toBeUndefined()
    expect(tile('数据恢复').find('.tool-tip').exists()).toBe(false)
    expect(cardTitles()).toEqual(['数据备份与恢复', '自动备份', 'Excel 导入导出', '账号管理新增员工账号', '修改密码'])
    expect(service.callsOf('ListUsers')).toEqual([[]])
    expect(rowTexts()).toEqual([
      ['admin', '管理员', '启用', '2026-03-01 16:30', '重置密码禁用'],
      ['lisi', '普通员工', '启用', '2026-03-01 16:30', '重置密码禁用'],
      ['wangwu', '普通员工', '禁用', '—', '重置密码启用'],
    ])
    const colour = (tag) => tag.classes().find((c) => /^el-tag--(primary|info|success|danger)$/.test(c))
    const tags = wrapper.findAll('.account-card tbody tr').map((tr) => tr.findAll('.el-tag').map(colour))
    expect(tags).toEqual([
      ['el-tag--primary', 'el-tag--success'],
      ['el-tag--info', 'el-tag--success'],
      ['el-tag--info', 'el-tag--danger'],
    ])
  })

  it('a failed account list shows its text and the empty table says so', async () => {
    await showTools(admin, { accounts: [] })
    expect(wrapper.find('.account-card .el-table__empty-text').text()).toBe('暂无账号')
    service.fail('ListUsers', new Error('查询账号列表失败: disk I/O error'))
    wrapper.unmount()
    wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    await vi.waitFor(() => expect(toasts()).toEqual([['error', '查询账号列表失败: disk I/O error']]))
  })
})

describe('backup', () => {
  it('a cancelled folder choice sends nothing and shows nothing', async () => {
    await showTools()
    service.answer('SelectDirectory', '')
    service.answer('CreateBackup', { filePath: '/x', fileSize: 1 })
    await tile('数据备份').find('button').trigger('click')
    await flushPromises()
    expect(service.callsOf('SelectDirectory')).toEqual([[{ title: '选择备份输出目录', defaultDir: '' }]])
    expect(service.callsOf('CreateBackup')).toEqual([])
    expect(toasts()).toEqual([])
  })

  it('backs up into the folder picked, busy meanwhile with the restore held off, then names the package', async () => {
    await showTools()
    service.answer('SelectDirectory', '/home/owner/备份')
    const pending = service.hold('CreateBackup')
    const backUp = tile('数据备份').find('button').element
    const restore = tile('数据恢复').find('button').element
    backUp.click()
    await flushPromises()
    expect(pending.map((p) => p.args)).toEqual([['/home/owner/备份']])
    expect(isBusy(backUp)).toBe(true)
    expect(restore.disabled).toBe(true)
    pending[0].resolve({ filePath: '/home/owner/备份/velmora_backup_20260301-163000.zip', fileSize: 4096 })
    await flushPromises()
    await vi.waitFor(() =>
      expect(toasts()).toEqual([['success', '备份完成：/home/owner/备份/velmora_backup_20260301-163000.zip']]),
    )
    expect(isBusy(backUp)).toBe(false)
    expect(restore.disabled).toBe(false)
  })

  it.each([
    ['the picker', 'SelectDirectory', '应用尚未就绪'],
    ['the backup', 'CreateBackup', '创建备份目录失败: permission denied'],
  ])('a failure of %s shows its text', async (_, failing, text) => {
    await showTools()
    service.answer('SelectDirectory', '/root/x')
    service.fail(failing, new Error(text))
    await tile('数据备份').find('button').trigger('click')
    await vi.waitFor(() => expect(toasts()).toEqual([['error', text]]))
    expect(isBusy(tile('数据备份').find('button').element)).toBe(false)
  })
})

describe('built-in pass phrase notice', () => {
  const notices = () => [...document.querySelectorAll('.backup-card .el-alert')]
  const TITLE = '备份包正在使用内置密码加密：任何装有本软件的人都能打开。'
  const ADVICE = '请在数据目录（见“关于”页）的 installation.json 中设置 backupPassphrase 为您自己的密码，然后重新启动程序。'

  it('an administrator on the built-in phrase gets one standing warning on the backup card saying how to set an own', async () => {
    await showTools(admin, { backupStatus: { builtInPassphrase: true } })
    expect(service.callsOf('GetBackupStatus')).toEqual([[]])
    expect(notices()).toHaveLength(1)
    const [notice] = notices()
    expect(notice.closest('.zvr-card').querySelector('.zvr-card-title').textContent).toBe('数据备份与恢复')
    expect(notice.classList.contains('el-alert--warning')).toBe(true)
    expect(notice.querySelector('.el-alert__title').textContent.trim()).toBe(TITLE)
    expect(notice.querySelector('.el-alert__description').textContent.trim()).toBe(ADVICE)
    expect(notice.querySelector('.el-alert__close-btn')).toBeNull()
    expect(tile('数据备份').find('button').attributes('disabled')).toBeUndefined()
  })

  it.each([
    ['an own phrase', admin, { builtInPassphrase: false }, [[]]],
    ['an answer without the flag', admin, {}, [[]]],
    ['a failed question, which shows no toast either', admin, new Error('没有操作权限'), [[]]],
    ['a staff user, who is not asked about it', staff, { builtInPassphrase: true }, []],
  ])('no warning for %s', async (_, user, backupStatus, asked) => {
    await showTools(user, { backupStatus })
    expect(service.callsOf('GetBackupStatus')).toEqual(asked)
    expect(notices()).toEqual([])
    expect(toasts()).toEqual([])
  })
})

describe('restore', () => {
  async function startRestore() {
    service.answer('SelectFile', '/media/usb/velmora_backup_20260301-163000.zip')
    tile('数据恢复').find('button').element.click()
    await vi.waitFor(() => expect(messageBox()?.querySelector('.el-message-box__title')?.textContent).toBe('高危操作确认'))
  }

  it('asks for the package with its filter, then warns; cancelling or closing the box sends nothing', async () => {
    await showTools()
    service.answer('RestoreBackup', { filePath: 'x' })
    await startRestore()
    expect(service.callsOf('SelectFile')).toEqual([
      [{ title: '选择备份包', defaultDir: '', defaultName: '', filters: [{ name: '备份包 (*.zip)', pattern: '*.zip' }] }],
    ])
    expect(messageBox().querySelector('.el-message-box__message').textContent).toBe(RESTORE_WARNING)
    expect(messageBox().querySelector('.el-message-box__status').classList).toContain('el-message-box-icon--error')
    button('取消', messageBox()).click()
    await flushPromises()

    await startRestore()
    messageBox().querySelector('.el-message-box__headerbtn').click()
    await flushPromises()
    expect(service.callsOf('RestoreBackup')).toEqual([])
    expect(toasts()).toEqual([])
    expect(router.currentRoute.value.path).toBe('/tools')
  })

  it('a cancelled package choice asks nothing further', async () => {
    await showTools()
    service.answer('SelectFile', '')
    await tile('数据恢复').find('button').trigger('click')
    await flushPromises()
    expect(document.querySelector('.el-message-box')).toBeNull()
  })

  it('after a restore says so, signs out on both sides and goes to the sign-in screen', async () => {
    await showTools()
    const pending = service.hold('RestoreBackup')
    await startRestore()
    button('确定覆盖恢复', messageBox()).click()
    await flushPromises()
    expect(pending.map((p) => p.args)).toEqual([['/media/usb/velmora_backup_20260301-163000.zip']])
    expect(isBusy(tile('数据恢复').find('button').element)).toBe(true)
    expect(tile('数据备份').find('button').attributes('disabled')).toBeDefined()
    pending[0].resolve({ filePath: '/media/usb/velmora_backup_20260301-163000.zip' })
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
    expect(toasts()).toEqual([['success', '数据恢复成功，请重新登录']])
    expect(service.callsOf('Logout')).toEqual([[]])
    expect(useUserStore().isLoggedIn).toBe(false)
  })

  it('still leaves for the sign-in screen when the sign-out call fails, since the store is empty either way', async () => {
    await showTools()
    service.answer('RestoreBackup', { filePath: 'x' })
    service.fail('Logout', new Error('网络错误'))
    await startRestore()
    button('确定覆盖恢复', messageBox()).click()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
    expect(useUserStore().isLoggedIn).toBe(false)
  })

  it.each([
    [new Error('备份包解密失败，密码不正确或文件已损坏'), '备份包解密失败，密码不正确或文件已损坏'],
    // The call wrapper gives a rejection without any text its own words.
    [undefined, '未知错误'],
  ])('a refused restore shows %o as %s and stays signed in on the screen', async (reason, text) => {
    await showTools()
    service.fail('RestoreBackup', reason)
    await startRestore()
    button('确定覆盖恢复', messageBox()).click()
    await vi.waitFor(() => expect(toasts()).toEqual([['error', text]]))
    expect(router.currentRoute.value.path).toBe('/tools')
    expect(service.callsOf('Logout')).toEqual([])
    expect(useUserStore().isLoggedIn).toBe(true)
    expect(isBusy(tile('数据恢复').find('button').element)).toBe(false)
  })
})

describe('own password', () => {
  const field = (placeholder) => wrapper.find(`.password-card input[placeholder="${placeholder}"]`).element
  const OLD = '请输入原密码'
  const NEW = '请输入新密码（至少6位）'
  const AGAIN = '请再次输入新密码'
  const save = () => button('保存密码', wrapper.find('.password-card').element)

  it('empty fields show the three rules and send nothing; differing new passwords only warn', async () => {
    await showTools(staff)
    service.answer('ChangePassword', null)
    save().click()
    await flushPromises()
    const card = wrapper.find('.password-card').element
    await vi.waitFor(() => expect(errorsIn(card)).toEqual(['请输入原密码', '请输入新密码', '请再次输入新密码']))
    type(field(OLD), 'old-pass')
    type(field(NEW), 'new-pass1')
    type(field(AGAIN), 'new-pass2')
    save().click()
    await vi.waitFor(() => expect(toasts()).toEqual([['warning', '两次输入的新密码不一致']]))
    expect(service.callsOf('ChangePassword')).toEqual([])
  })

  it('a password of blanks is a password: it goes to the service untrimmed', async () => {
    await showTools(staff)
    service.answer('ChangePassword', null)
    type(field(OLD), ' old ')
    type(field(NEW), '      ')
    type(field(AGAIN), '      ')
    save().click()
    await vi.waitFor(() => expect(service.callsOf('ChangePassword')).toEqual([[' old ', '      ', '      ']]))
  })

  it('busy while saving; a refusal keeps the fields, success empties them without raising the rules', async () => {
    await showTools(staff)
    const pending = service.hold('ChangePassword')
    type(field(OLD), 'wrong-old')
    type(field(NEW), '新密码六个字')
    type(field(AGAIN), '新密码六个字')
    save().click()
    await flushPromises()
    expect(pending.map((p) => p.args)).toEqual([['wrong-old', '新密码六个字', '新密码六个字']])
    expect(isBusy(save())).toBe(true)
    pending[0].reject(new Error('原密码不正确'))
    await vi.waitFor(() => expect(toasts()).toEqual([['error', '原密码不正确']]))
    expect(isBusy(save())).toBe(false)
    expect([field(OLD).value, field(NEW).value, field(AGAIN).value]).toEqual(['wrong-old', '新密码六个字', '新密码六个字'])

    service.answer('ChangePassword', null)
    type(field(OLD), 'right-old')
    save().click()
    await vi.waitFor(() => expect(toasts()).toEqual([['success', '密码修改成功']]))
    await flushPromises()
    expect([field(OLD).value, field(NEW).value, field(AGAIN).value]).toEqual(['', '', ''])
    expect(errorsIn(wrapper.find('.password-card').element)).toEqual([])
  })
})

describe('accounts', () => {
  async function openNewAccount() {
    button('新增员工账号', wrapper.find('.account-card').element).click()
    await vi.waitFor(() => expect(isOpen('new-account-dialog')).toBe(true))
    await flushPromises()
    return dialog('new-account-dialog')
  }

  it('a new account opens empty as staff, asks for name and password, and sends the role picked', async () => {
    await showTools()
    service.answer('CreateUser', null)
    const box = await openNewAccount()
    expect(box.querySelector('.el-select').textContent).toContain('普通员工（仅可见本人数据）')
    button('创建', box).click()
    await vi.waitFor(() => expect(errorsIn(box)).toEqual(['请输入账号', '请输入初始密码']))
    // A name of blanks is no name: the service would trim it away.
    type(box.querySelector('input[placeholder="请输入登录账号"]'), '   ')
    type(box.querySelector('input[placeholder="至少6位"]'), 'Chuna#2026')
    button('创建', box).click()
    await vi.waitFor(() => expect(errorsIn(box)).toEqual(['请输入账号']))
    expect(service.callsOf('CreateUser')).toEqual([])
    expect(box.querySelector('input[placeholder="请输入登录账号"]').getAttribute('maxlength')).toBe('32')
    expect(box.querySelector('input[placeholder="至少6位"]').getAttribute('maxlength')).toBe('64')
  })

  it('creates the account, closes and reloads the list; a refusal leaves the dialog open as typed', async () => {
    await showTools()
    const pending = service.hold('CreateUser')
    const box = await openNewAccount()
    type(box.querySelector('input[placeholder="请输入登录账号"]'), 'xiaoqian')
    type(box.querySelector('input[placeholder="至少6位"]'), 'Chuna#2026')
    button('创建', box).click()
    await flushPromises()
    expect(isBusy(button('创建', box))).toBe(true)
    // The flag is the screen's: the password card's button shows it too.
    expect(isBusy(button('保存密码', wrapper.find('.password-card').element))).toBe(true)
    pending[0].reject(new Error('该账号已存在'))
    await vi.waitFor(() => expect(toasts()).toEqual([['error', '该账号已存在']]))
    expect(isOpen('new-account-dialog')).toBe(true)
    expect(box.querySelector('input[placeholder="请输入登录账号"]').value).toBe('xiaoqian')

    service.answer('CreateUser', null)
    button('创建', box).click()
    await vi.waitFor(() => expect(toasts()).toEqual([['success', '账号创建成功']]))
    expect(service.callsOf('CreateUser')).toEqual([
      ['xiaoqian', 'Chuna#2026', 'staff'],
      ['xiaoqian', 'Chuna#2026', 'staff'],
    ])
    await vi.waitFor(() => expect(isOpen('new-account-dialog')).toBe(false))
    expect(service.callsOf('ListUsers')).toHaveLength(2)

    // Opened again, it starts empty.
    const again = await openNewAccount()
    expect(again.querySelector('input[placeholder="请输入登录账号"]').value).toBe('')
    expect(errorsIn(again)).toEqual([])
  })

  it.each([
    ['lisi', '禁用', '确定禁用账号「lisi」吗？', '账号已禁用', 2],
    ['wangwu', '启用', '确定启用账号「wangwu」吗？', '账号已启用', 3],
  ])('switching %s asks first, then sends its id and reloads', async (username, action, question, done, id) => {
    await showTools()
    service.answer('ToggleUserEnable', null)
    await rowButton(username, action).trigger('click')
    await vi.waitFor(() => expect(messageBox()?.querySelector('.el-message-box__message')?.textContent).toBe(question))
    expect(messageBox().querySelector('.el-message-box__title').textContent).toBe('提示')
    button('取消', messageBox()).click()
    await flushPromises()
    expect(service.callsOf('ToggleUserEnable')).toEqual([])

    await rowButton(username, action).trigger('click')
    await vi.waitFor(() => expect(button('确定', messageBox())).toBeDefined())
    button('确定', messageBox()).click()
    await vi.waitFor(() => expect(toasts()).toEqual([['success', done]]))
    expect(service.callsOf('ToggleUserEnable')).toEqual([[id]])
    expect(service.callsOf('ListUsers')).toHaveLength(2)
  })

  it.each([
    [new Error('不能禁用当前登录的账号'), '不能禁用当前登录的账号'],
    [undefined, '未知错误'],
  ])('a refused switch shows %o as %s and keeps the list', async (reason, text) => {
    await showTools()
    service.fail('ToggleUserEnable', reason)
    await rowButton('admin', '禁用').trigger('click')
    await vi.waitFor(() => expect(button('确定', messageBox())).toBeDefined())
    button('确定', messageBox()).click()
    await vi.waitFor(() => expect(toasts()).toEqual([['error', text]]))
    expect(service.callsOf('ListUsers')).toHaveLength(1)
    expect(rowTexts()).toHaveLength(3)
  })

  it('a reset names the account, asks for the password and sends id and password', async () => {
    await showTools()
    const pending = service.hold('ResetUserPassword')
    await rowButton('wangwu', '重置密码').trigger('click')
    await vi.waitFor(() => expect(isOpen('reset-password-dialog')).toBe(true))
    await flushPromises()
    const box = dialog('reset-password-dialog')
    const shownName = box.querySelector('input:not([placeholder])')
    expect([shownName.value, shownName.disabled]).toEqual(['wangwu', true])
    button('重置', box).click()
    await vi.waitFor(() => expect(errorsIn(box)).toEqual(['请输入新密码']))

    type(box.querySelector('input[placeholder="至少6位"]'), '出纳新密码')
    button('重置', box).click()
    await flushPromises()
    expect(pending.map((p) => p.args)).toEqual([[3, '出纳新密码']])
    expect(isBusy(button('重置', box))).toBe(true)
    pending[0].resolve(null)
    await vi.waitFor(() => expect(toasts()).toEqual([['success', '密码已重置']]))
    await vi.waitFor(() => expect(isOpen('reset-password-dialog')).toBe(false))

    // The next row's reset starts with an empty password.
    await rowButton('lisi', '重置密码').trigger('click')
    await vi.waitFor(() => expect(isOpen('reset-password-dialog')).toBe(true))
    await flushPromises()
    expect(box.querySelector('input:not([placeholder])').value).toBe('lisi')
    expect(box.querySelector('input[placeholder="至少6位"]').value).toBe('')
    expect(errorsIn(box)).toEqual([])
  })
})

describe('backup and restore in either run mode', () => {
  const PACKAGE = 'velmora_backup_20260301-163000.zip'
  const cases = [
    {
      mode: 'desktop',
      backupDescription: '一键导出加密压缩备份包，包含 SQLite 数据库与全部附件文件。',
      restoreDescription: '选择备份包恢复全部业务数据。恢复会覆盖当前本地数据，操作前请务必确认。',
      restoreButton: '选择备份包恢复',
      folder: '/home/owner/备份',
      written: `/home/owner/备份/${PACKAGE}`,
      done: `备份完成：/home/owner/备份/${PACKAGE}`,
      packagePath: `/media/usb/${PACKAGE}`,
      warning: RESTORE_WARNING,
      notice: '备份包正在使用内置密码加密：任何装有本软件的人都能打开。',
    },
    {
      // The package comes down as a download, and goes up as an upload to restore it.
      mode: 'server',
      backupDescription: '一键生成加密压缩备份包并下载，包含 SQLite 数据库与全部附件文件。',
      restoreDescription: '上传备份包恢复全部业务数据。恢复会覆盖服务器上的全部数据，所有人都需重新登录，操作前请务必确认。',
      restoreButton: '上传备份包恢复',
      folder: 'download:',
      written: `/srv/velmora/staging/7/${PACKAGE}`,
      done: `备份完成，开始下载：${PACKAGE}`,
      packagePath: 'upload:3a9d',
      warning:
        '恢复操作会【覆盖服务器上的全部数据】，包括客户、项目、回款记录与附件文件，且不可撤销；所有人都将退出登录。确定继续吗？',
      notice: '服务器尚未设置自己的备份密码，在设置之前不能备份。',
    },
  ]

  it.each(cases)('in $mode mode the tiles say $restoreButton and the notice names the pass phrase', async (c) => {
    await enterRunMode(c.mode)
    await showTools(admin, { backupStatus: { builtInPassphrase: true } })
    expect(tile('数据备份').find('.tool-desc').text()).toBe(c.backupDescription)
    expect(tile('数据恢复').find('.tool-desc').text()).toBe(c.restoreDescription)
    expect(tile('数据恢复').find('button').text()).toBe(c.restoreButton)
    expect(document.querySelector('.backup-card .el-alert__title').textContent.trim()).toBe(c.notice)
  })

  it.each(cases)('in $mode mode a backup goes to $folder and is named when done', async (c) => {
    await enterRunMode(c.mode)
    await showTools()
    service.answer('SelectDirectory', c.folder)
    service.answer('CreateBackup', { filePath: c.written, fileSize: 4096 })
    await tile('数据备份').find('button').trigger('click')
    await flushPromises()
    expect(service.callsOf('CreateBackup')).toEqual([[c.folder]])
    await vi.waitFor(() => expect(toasts()).toEqual([['success', c.done]]))
  })

  it.each(cases)('in $mode mode a restore of $packagePath warns, then signs out to the sign-in screen', async (c) => {
    await enterRunMode(c.mode)
    await showTools()
    service.answer('SelectFile', c.packagePath)
    service.answer('RestoreBackup', { filePath: c.packagePath })
    tile('数据恢复').find('button').element.click()
    await vi.waitFor(() => expect(messageBox()?.querySelector('.el-message-box__message')?.textContent).toBe(c.warning))
    button('确定覆盖恢复', messageBox()).click()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
    expect(service.callsOf('RestoreBackup')).toEqual([[c.packagePath]])
    expect(service.callsOf('Logout')).toEqual([[]])
    expect(useUserStore().isLoggedIn).toBe(false)
  })
})

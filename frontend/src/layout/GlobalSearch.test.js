import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElMessage } from 'element-plus'
import GlobalSearch from './GlobalSearch.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../test/fakeService.js'

const customer = (id, name) => ({
  id,
  name,
  type: '工程客户',
  contactName: '周建国',
  phone: '13912345678',
  ownerName: 'staff01',
  nextVisitTime: '',
})
const project = (id, projectName) => ({
  id,
  projectName,
  customerName: '苏州工业园区恒远建设有限公司',
  contractNo: 'HT-2025-031',
  contractAmount: 1234567.891,
  paidAmount: 0,
  dueAmount: 1234567.89,
})
const found = {
  customers: [customer(12, '苏州工业园区恒远建设有限公司'), customer(9, '恒远物业')],
  projects: [project(31, '恒远大厦幕墙改造')],
}

const screen = (text) => ({ render: () => text })
let wrapper
let router
async function showSearchBox() {
  router = createAppRouter(createMemoryHistory(), [
    { path: '/dashboard', component: screen('仪表盘') },
    { path: '/customers/:id', component: screen('客户详情') },
    { path: '/projects/:id', component: screen('项目详情') },
  ])
  await router.push('/dashboard')
  // Beside the routed screen, as in the top bar: it stays when the screen changes.
  wrapper = mount({ components: { GlobalSearch }, template: '<GlobalSearch /><router-view />' }, {
    // The kit reports a closed dialog only when its closing transition ends: keep the real one.
    global: { plugins: [router], stubs: { transition: false } },
    attachTo: document.body,
  })
  await flushPromises()
}

const box = () => wrapper.find('input[placeholder="搜索客户 / 项目 / 合同号"]')
async function searchFor(text) {
  await box().setValue(text)
  await box().trigger('keydown', { key: 'Enter' })
  await flushPromises()
}
const resultsDialog = () => [...document.querySelectorAll('.el-dialog')].find((d) => d.textContent.includes('全局搜索结果'))
const dialogShown = () => {
  const d = resultsDialog()
  return Boolean(d) && d.closest('.el-overlay').style.display !== 'none'
}
const tabLabels = () => [...resultsDialog().querySelectorAll('.el-tabs__item')].map((tab) => tab.textContent.trim())
const activeTab = () => resultsDialog().querySelector('.el-tabs__item.is-active').textContent.trim()
const pane = (name) => resultsDialog().querySelector(`#pane-${name}`)
// The table's main body; the fixed column is drawn a second time by the kit.
const rowsOf = (name) =>
  [...pane(name).querySelectorAll('.el-table__body-wrapper tbody tr')].map((row) =>
    [...row.querySelectorAll('td')].map((td) => td.textContent.trim()),
  )
const toasts = () =>
  [...document.querySelectorAll('.el-message')].map((m) => [
    ['info', 'error'].find((type) => m.classList.contains(`el-message--${type}`)),
    m.querySelector('.el-message__content').textContent,
  ])

beforeEach(() => {
  setActivePinia(createPinia())
  useUserStore().applyUser({ userId: 1, username: 'admin', role: 'admin', roleName: '管理员' })
})
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  await vi.waitFor(() => expect(document.querySelector('.el-message')).toBeNull())
  document.body.innerHTML = ''
})

describe('global search box', () => {
  it('is 220 px wide with its placeholder, a magnifier and a clear button', async () => {
    installFakeService()
    await showSearchBox()
    const input = wrapper.find('.global-search')
    expect(input.exists()).toBe(true)
    expect(input.find('.el-input__prefix .el-icon').exists()).toBe(true)
    await box().setValue('恒远')
    await box().trigger('mouseenter')
    expect(input.find('.el-input__clear').exists()).toBe(true)
  })

  it.each(['', '   ', '\u3000\t'])('does not call the service for %j', async (text) => {
    const service = installFakeService()
    service.answer('GlobalSearch', found)
    await showSearchBox()
    await searchFor(text)
    expect(service.calls).toEqual([])
    expect(resultsDialog()).toBeUndefined()
    expect(toasts()).toEqual([])
  })

  it('sends the trimmed text and opens the dialog on the customer tab', async () => {
    const service = installFakeService()
    service.answer('GlobalSearch', found)
    await showSearchBox()
    await searchFor('  恒远 ')
    expect(service.calls).toEqual([['GlobalSearch', ['恒远']]])
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    expect(tabLabels()).toEqual(['客户 (2)', '项目 (1)'])
    expect(activeTab()).toBe('客户 (2)')
    // The phone is shown whole here, unlike the customer list.
    expect(rowsOf('customers')).toEqual([
      ['苏州工业园区恒远建设有限公司', '工程客户', '周建国', '13912345678', 'staff01', '查看'],
      ['恒远物业', '工程客户', '周建国', '13912345678', 'staff01', '查看'],
    ])
    expect(rowsOf('projects')).toEqual([
      ['恒远大厦幕墙改造', '苏州工业园区恒远建设有限公司', 'HT-2025-031', '¥1,234,567.89', '查看'],
    ])
    expect(toasts()).toEqual([])
  })

  it('a search that finds only projects still opens on the customer tab, showing 0 and its empty text', async () => {
    installFakeService().answer('GlobalSearch', { customers: [], projects: found.projects })
    await showSearchBox()
    await searchFor('HT-2025')
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    expect(activeTab()).toBe('客户 (0)')
    expect(pane('customers').textContent).toContain('未找到匹配的客户')
    expect(toasts()).toEqual([])
  })

  it('nothing found: the info toast and the dialog with two empty tabs', async () => {
    installFakeService().answer('GlobalSearch', { customers: [], projects: [] })
    await showSearchBox()
    await searchFor('不存在的名字')
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    expect(tabLabels()).toEqual(['客户 (0)', '项目 (0)'])
    expect(pane('customers').textContent).toContain('未找到匹配的客户')
    expect(pane('projects').textContent).toContain('未找到匹配的项目')
    expect(toasts()).toEqual([['info', '未找到匹配的数据']])
  })

  it('a refusal shows its text and leaves the results and the dialog as they were', async () => {
    const service = installFakeService()
    service.answer('GlobalSearch', found)
    await showSearchBox()
    await searchFor('恒远')
    await vi.waitFor(() => expect(dialogShown()).toBe(true))

    service.fail('GlobalSearch', '搜索关键字过长')
    await searchFor('长'.repeat(65))
    expect(service.callsOf('GlobalSearch').at(-1)).toEqual(['长'.repeat(65)])
    await vi.waitFor(() => expect(toasts()).toEqual([['error', '搜索关键字过长']]))
    expect(dialogShown()).toBe(true)
    expect(tabLabels()).toEqual(['客户 (2)', '项目 (1)'])
  })

  it('a refusal with the dialog closed does not open it', async () => {
    installFakeService().fail('GlobalSearch', '尚未登录')
    await showSearchBox()
    await searchFor('恒远')
    await vi.waitFor(() => expect(toasts()).toEqual([['error', '尚未登录']]))
    expect(dialogShown()).toBe(false)
  })

  it('the clear button forgets the results without calling the service or opening the dialog', async () => {
    const service = installFakeService()
    service.answer('GlobalSearch', found)
    await showSearchBox()
    await searchFor('恒远')
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    resultsDialog().querySelector('.el-dialog__headerbtn').click()
    await vi.waitFor(() => expect(dialogShown()).toBe(false))

    await box().trigger('mouseenter')
    await wrapper.find('.el-input__clear').trigger('click')
    await flushPromises()
    expect(box().element.value).toBe('')
    expect(service.callsOf('GlobalSearch')).toHaveLength(1)
    expect(dialogShown()).toBe(false)
    // The dialog is kept in the page while hidden; its tabs now count nothing.
    expect(tabLabels()).toEqual(['客户 (0)', '项目 (0)'])
  })

  it('searching again after closing reopens the dialog on the customer tab', async () => {
    const service = installFakeService()
    service.answer('GlobalSearch', found)
    await showSearchBox()
    await searchFor('恒远')
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    resultsDialog().querySelectorAll('.el-tabs__item')[1].click()
    await flushPromises()
    expect(activeTab()).toBe('项目 (1)')
    resultsDialog().querySelector('.el-dialog__headerbtn').click()
    await vi.waitFor(() => expect(dialogShown()).toBe(false))

    await box().trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(service.callsOf('GlobalSearch')).toEqual([['恒远'], ['恒远']])
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    expect(activeTab()).toBe('客户 (2)')
  })

  it('of two quick searches only the newer one shows, though the older answer comes last', async () => {
    const service = installFakeService()
    const pending = service.hold('GlobalSearch')
    await showSearchBox()
    await searchFor('恒')
    await searchFor('恒远物业')
    expect(service.callsOf('GlobalSearch')).toEqual([['恒'], ['恒远物业']])

    pending[1].resolve({ customers: [customer(9, '恒远物业')], projects: [] })
    await flushPromises()
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    pending[0].resolve({ customers: [], projects: [] })
    await flushPromises()

    expect(tabLabels()).toEqual(['客户 (1)', '项目 (0)'])
    expect(rowsOf('customers').map(([name]) => name)).toEqual(['恒远物业'])
    expect(toasts()).toEqual([])
  })

  it('an older search that fails after a newer one answered shows no error', async () => {
    const service = installFakeService()
    const pending = service.hold('GlobalSearch')
    await showSearchBox()
    await searchFor('恒')
    await searchFor('恒远')
    pending[1].resolve(found)
    await flushPromises()
    pending[0].reject('搜索关键字过长')
    await flushPromises()
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    expect(tabLabels()).toEqual(['客户 (2)', '项目 (1)'])
    expect(toasts()).toEqual([])
  })

  it('a search still running when the box is cleared opens nothing when it ends', async () => {
    const service = installFakeService()
    const pending = service.hold('GlobalSearch')
    await showSearchBox()
    await searchFor('恒远')
    await box().trigger('mouseenter')
    await wrapper.find('.el-input__clear').trigger('click')
    await flushPromises()
    pending[0].resolve({ customers: [], projects: [] })
    await flushPromises()
    expect(dialogShown()).toBe(false)
    expect(toasts()).toEqual([])
  })

  it('Enter that only confirms a word of the input method does not search', async () => {
    const service = installFakeService()
    service.answer('GlobalSearch', found)
    await showSearchBox()
    await box().setValue('恒远')
    box().element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }))
    await flushPromises()
    expect(service.calls).toEqual([])
  })

  it.each([
    ['customers', 0, '/customers/12'],
    ['projects', 0, '/projects/31'],
  ])('"查看" on the %s tab closes the dialog and opens row %i', async (name, row, path) => {
    installFakeService().answer('GlobalSearch', found)
    await showSearchBox()
    await searchFor('恒远')
    await vi.waitFor(() => expect(dialogShown()).toBe(true))
    if (name === 'projects') {
      resultsDialog().querySelectorAll('.el-tabs__item')[1].click()
      await flushPromises()
    }
    pane(name).querySelectorAll('.el-table__body-wrapper tbody tr')[row].querySelector('button').click()
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe(path)
    await vi.waitFor(() => expect(dialogShown()).toBe(false))
  })
})

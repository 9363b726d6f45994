import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import CustomerListView from './CustomerListView.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const staff = { userId: 2, username: 'lisi', role: 'staff', roleName: '普通员工' }

const customer = (id, more = {}) => ({
  id,
  name: `客户${id}`,
  type: '工程客户',
  contactName: '王经理',
  phone: '13812345678',
  level: 'A',
  ownerName: 'admin',
  nextVisitTime: '',
  ...more,
})
const pageOf = (list, { total = list.length, page = 1, totalPage = Math.ceil(total / 20) } = {}) => ({
  list,
  total,
  page,
  pageSize: 20,
  totalPage,
})

let wrapper
let router
async function showList(user = admin) {
  useUserStore().applyUser(user)
  router = createAppRouter(createMemoryHistory(), [
    { path: '/customers', component: CustomerListView },
    { path: '/customers/:id', component: { render: () => 'detail' } },
  ])
  await router.push('/customers')
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const rowTexts = () => wrapper.findAll('.el-table__body-wrapper tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
const pagerText = () => wrapper.findAll('.pager > *').map((part) => part.text()).join(' ')
const pagerButtons = () => wrapper.findAll('.pager button')
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
const button = (text) => wrapper.findAll('button').find((b) => b.text() === text)
// The box that is opening; one that is still closing stays in the page for its animation.
const messageBoxButton = (text) =>
  [...[...document.querySelectorAll('.el-message-box')].at(-1)?.querySelectorAll('button') ?? []].find(
    (b) => b.textContent.trim() === text,
  )
const dialog = () => document.querySelector('.customer-form-dialog')

beforeEach(() => setActivePinia(createPinia()))
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  ElMessageBox.close()
  document.body.innerHTML = ''
})

describe('customer list', () => {
  it('asks for page 1 of 20 with empty filters and shows each row as the columns say', async () => {
    const service = installFakeService()
    service.answer(
      'ListCustomers',
      pageOf([
        customer(2, { phone: '13812345678', level: 'B', nextVisitTime: '2026-03-01' }),
        customer(1, { phone: '654321', level: 'x', contactName: '', ownerName: '' }),
        customer(3, { phone: '', level: 'C' }),
      ]),
    )
    await showList()
    expect(service.callsOf('ListCustomers')).toEqual([[{ keyword: '', type: '', level: '', page: 1, pageSize: 20 }]])
    const rows = rowTexts()
    expect(rows[0].slice(0, 7)).toEqual(['客户2', '工程客户', '王经理', '138****5678', 'B', 'admin', '2026-03-01'])
    // An empty contact, and the empty owner of a removed account, show a dash rather than a gap.
    expect(rows[1].slice(2, 7)).toEqual(['—', '654321', 'C', '—', '—'])
    expect(rows[2][3]).toBe('—')
    expect(wrapper.text()).not.toMatch(/undefined|null|NaN/)
    expect(wrapper.find('a.name-link').attributes('href')).toContain('/customers/2')
  })

  it.each([
    [admin, '删除'],
    [staff, '作废'],
  ])('%o sees the danger action %s in every row', async (user, action) => {
    installFakeService().answer('ListCustomers', pageOf([customer(1), customer(2)]))
    await showList(user)
    expect(rowTexts().map((cells) => cells.at(-1))).toEqual([`详情新建项目${action}`, `详情新建项目${action}`])
  })

  it('with no customers shows the empty text, 共 0 条, 1 / 1 and both arrows off', async () => {
    installFakeService().answer('ListCustomers', pageOf([], { total: 0, totalPage: 0 }))
    await showList()
    expect(wrapper.find('.el-table__empty-text').text()).toBe('暂无客户数据')
    expect(pagerText()).toBe('共 0 条 ‹ 1 / 1 ›')
    expect(pagerButtons().map((b) => b.attributes('disabled') !== undefined)).toEqual([true, true])
  })

  it('turns pages, and Enter in the keyword box starts again on page 1', async () => {
    const service = installFakeService()
    service.handle('ListCustomers', (query) => pageOf([customer(query.page)], { total: 45, page: query.page, totalPage: 3 }))
    await showList()
    await pagerButtons()[1].trigger('click')
    await pagerButtons()[1].trigger('click')
    await flushPromises()
    expect(pagerText()).toBe('共 45 条 ‹ 3 / 3 ›')
    expect(pagerButtons()[1].attributes('disabled')).toBeDefined()
    await wrapper.find('.keyword input').setValue('张')
    await wrapper.find('.keyword input').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(service.callsOf('ListCustomers').map(([q]) => [q.page, q.keyword])).toEqual([
      [1, ''],
      [2, ''],
      [3, ''],
      [1, '张'],
    ])
  })

  it('a failed query shows its text and keeps the rows shown', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', pageOf([customer(1)], { total: 30, totalPage: 2 }))
    await showList()
    service.fail('ListCustomers', new Error('搜索关键字过长'))
    await pagerButtons()[1].trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['搜索关键字过长']))
    expect(rowTexts()[0][0]).toBe('客户1')
  })

  it('saving the create dialog with an empty name shows the rule and makes no call', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', pageOf([]))
    service.answer('SaveCustomer', 9)
    await showList()
    await button('新建客户').trigger('click')
    // The dialog's code is fetched on first use.
    await vi.waitFor(() => expect(dialog()?.querySelector('input[placeholder="请输入客户名称"]')).toBeTruthy())
    const save = [...dialog().querySelectorAll('button')].find((b) => b.textContent.trim() === '保存')
    save.click()
    await flushPromises()
    await vi.waitFor(() => expect(dialog().querySelector('.el-form-item__error')?.textContent.trim()).toBe('请输入客户名称'))
    expect(service.callsOf('SaveCustomer')).toEqual([])
  })

  it('creates a customer with the form as typed, then reloads; a refusal keeps the dialog open', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', pageOf([]))
    service.fail('SaveCustomer', new Error('新增客户失败: disk I/O error'))
    await showList()
    await button('新建客户').trigger('click')
    // The dialog's code is fetched on first use.
    await vi.waitFor(() => expect(dialog()?.querySelector('input[placeholder="请输入客户名称"]')).toBeTruthy())
    const name = dialog().querySelector('input[placeholder="请输入客户名称"]')
    name.value = '华东建设集团'
    name.dispatchEvent(new Event('input'))
    const save = [...dialog().querySelectorAll('button')].find((b) => b.textContent.trim() === '保存')
    save.click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['新增客户失败: disk I/O error']))
    expect(dialog().closest('.el-overlay').style.display).not.toBe('none')

    service.answer('SaveCustomer', 9)
    save.click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['客户创建成功']))
    expect(service.callsOf('SaveCustomer')[1][0]).toMatchObject({ id: 0, name: '华东建设集团', type: '潜在客户', level: 'C' })
    expect(service.callsOf('ListCustomers')).toHaveLength(2)
  })

  it('a staff user voids after confirming; cancelling calls nothing', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', pageOf([customer(5)]))
    service.answer('DeleteCustomer', undefined)
    await showList(staff)
    const voidButton = () => wrapper.findAll('.el-table__body-wrapper button').find((b) => b.text() === '作废')

    await voidButton().trigger('click')
    await vi.waitFor(() => expect(document.querySelector('.el-message-box__title')?.textContent).toBe('确认作废'))
    expect(document.querySelector('.el-message-box__message').textContent).toBe(
      '作废后该客户将不再显示在列表中（数据保留），确定继续吗？',
    )
    messageBoxButton('取消').click()
    await flushPromises()
    expect(service.callsOf('DeleteCustomer')).toEqual([])

    await voidButton().trigger('click')
    await vi.waitFor(() => expect(messageBoxButton('确定')).toBeDefined())
    messageBoxButton('确定').click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['客户已作废']))
    expect(service.callsOf('DeleteCustomer')).toEqual([[5]])
  })

  describe('workbooks', () => {
    const EXCEL_FILTER = { name: 'Excel 文件 (*.xlsx)', pattern: '*.xlsx' }
    const importDialog = () => document.querySelector('.customer-import-dialog')
    const importButton = (text) =>
      [...(importDialog()?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === text)
    afterEach(() => vi.restoreAllMocks())

    it('"导出Excel" proposes 客户清单_ and the time in milliseconds, then reports the rows written', async () => {
      vi.spyOn(Date, 'now').mockReturnValue(1767225600123)
      const service = installFakeService()
      service.answer('ListCustomers', pageOf([customer(1)]))
      service.answer('SaveFile', '/home/admin/客户清单_1767225600123.xlsx')
      service.answer('ExportCustomers', { filePath: '/home/admin/客户清单_1767225600123.xlsx', rowCount: 36 })
      await showList(staff)
      await button('导出Excel').trigger('click')
      await flushPromises()
      expect(service.callsOf('SaveFile')).toEqual([
        [{ title: '导出客户清单', defaultDir: '', defaultName: '客户清单_1767225600123.xlsx', filters: [EXCEL_FILTER] }],
      ])
      expect(service.callsOf('ExportCustomers')).toEqual([['/home/admin/客户清单_1767225600123.xlsx']])
      await vi.waitFor(() => expect(toastTexts()).toEqual(['导出成功，共 36 条记录']))
    })

    it('a cancelled export dialog calls and shows nothing; a failed export shows its text', async () => {
      const service = installFakeService()
      service.answer('ListCustomers', pageOf([]))
      service.answer('SaveFile', '')
      service.answer('ExportCustomers', { filePath: '', rowCount: 0 })
      await showList()
      await button('导出Excel').trigger('click')
      await flushPromises()
      expect(service.callsOf('ExportCustomers')).toEqual([])
      expect(toastTexts()).toEqual([])

      service.answer('SaveFile', '/media/u盘/客户.xlsx')
      service.fail('ExportCustomers', '导出客户清单失败: No space left on device')
      await button('导出Excel').trigger('click')
      await flushPromises()
      await vi.waitFor(() => expect(toastTexts()).toEqual(['导出客户清单失败: No space left on device']))
    })

    it.each([
      [admin, true],
      [staff, false],
    ])('%o sees the export, and the import link only as administrator (%s)', async (user, canImport) => {
      installFakeService().answer('ListCustomers', pageOf([]))
      await showList(user)
      expect(button('导出Excel')).toBeDefined()
      expect(button('导入客户') !== undefined).toBe(canImport)
    })

    it('an import that adds customers reloads the list; one whose rows all fail does not', async () => {
      const service = installFakeService()
      service.answer('ListCustomers', pageOf([]))
      service.answer('SelectFile', '/tmp/客户.xlsx')
      service.answer('ImportCustomers', { total: 2, success: 0, failed: 2, errors: ['第2行：客户名称不能为空', '第3行：客户名称不能为空'] })
      await showList()
      await button('导入客户').trigger('click')
      // The dialog's code is fetched on first use.
      await vi.waitFor(() => expect(importButton('下一步')).toBeDefined())
      importButton('下一步').click()
      await flushPromises()
      importButton('选择 Excel 文件').click()
      await flushPromises()
      importButton('开始导入').click()
      await flushPromises()
      expect(importDialog().querySelectorAll('.row-errors .el-alert')).toHaveLength(2)
      expect(service.callsOf('ListCustomers')).toHaveLength(1)

      importButton('关闭').click()
      await flushPromises()
      service.answer('ImportCustomers', { total: 3, success: 3, failed: 0, errors: [] })
      await button('导入客户').trigger('click')
      await flushPromises()
      importButton('下一步').click()
      await flushPromises()
      importButton('选择 Excel 文件').click()
      await flushPromises()
      importButton('开始导入').click()
      await flushPromises()
      await vi.waitFor(() => expect(toastTexts()).toEqual(['成功导入 3 条客户数据']))
      expect(service.callsOf('ListCustomers')).toHaveLength(2)
    })
  })
})

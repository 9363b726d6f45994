import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import ProjectListView from './ProjectListView.vue'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'

const staff = { userId: 2, username: 'xiaowang', role: 'staff', roleName: '员工' }
const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }

const project = (id, fields = {}) => ({
  id, customerId: 1, customerName: '华东建设集团', projectName: `项目${id}`, contractNo: '', contractAmount: 1000,
  paidAmount: 0, dueAmount: 1000, status: '执行中', ...fields,
})
const page = (list, total = list.length, totalPage = Math.ceil(total / 20)) => ({ list, total, page: 1, pageSize: 20, totalPage })

let wrapper
let router
async function showList(user = staff) {
  useUserStore().applyUser(user)
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/projects', component: ProjectListView },
      { path: '/projects/:id', component: { render: () => null } },
    ],
  })
  await router.push('/projects')
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
const cellTexts = (row) => [...row.querySelectorAll('td .cell')].map((cell) => cell.textContent.trim())
const bodyRows = () => [...document.querySelectorAll('.el-table__body-wrapper tbody tr')]
const pagerText = () => [...document.querySelector('.pager').children].map((e) => e.textContent.trim()).join(' ')
const pagerButtons = () => [...document.querySelectorAll('.pager button')]

async function confirmBox() {
  await vi.waitFor(() => expect(document.querySelector('.el-message-box')).not.toBeNull())
  return document.querySelector('.el-message-box')
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessageBox.close()
  ElMessage.closeAll()
  await vi.waitFor(() => expect(document.querySelector('.el-message')).toBeNull())
})

describe('project list', () => {
  it('loads page 1 of every project with customer 0, and no customers until the picker asks', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [{ id: 4, name: '滨海物业' }], total: 1, totalPage: 1 })
    service.answer('ListProjects', page([]))
    await showList()
    expect(service.calls).toEqual([['ListProjects', [{ keyword: '', status: '', customerId: 0, page: 1, pageSize: 20 }]]])
  })

  it('sorts by a column on the server, both ways and back to its own order, from page 1', async () => {
    const service = installFakeService()
    service.handle('ListProjects', (query) => Promise.resolve({ ...page([project(query.page)], 60), page: query.page }))
    await showList()
    pagerButtons()[1].click()
    await flushPromises()
    const header = (label) => [...document.querySelectorAll('.el-table__header th')].find((th) => th.textContent.trim() === label)
    for (let i = 0; i < 3; i += 1) {
      header('欠款').querySelector('.cell').click()
      await flushPromises()
    }
    header('项目名称').querySelector('.sort-caret.descending').click()
    await flushPromises()
    expect(service.callsOf('ListProjects').map(([q]) => [q.page, q.sortBy, q.sortOrder])).toEqual([
      [1, undefined, undefined],
      [2, undefined, undefined],
      [1, 'dueAmount', 'asc'],
      [1, 'dueAmount', 'desc'],
      [1, undefined, undefined],
      [1, 'projectName', 'desc'],
    ])
  })

  it('with no projects shows the empty text, 共 0 条, 1 / 1 and both page buttons off', async () => {
    const service = installFakeService()
    service.fail('ListCustomers', '尚未登录')
    service.answer('ListProjects', {})
    await showList()
    expect(document.querySelector('.el-table__empty-text').textContent).toBe('暂无项目数据')
    expect(pagerText()).toBe('共 0 条 ‹ 1 / 1 ›')
    expect(pagerButtons().map((button) => button.disabled)).toEqual([true, true])
    expect(toastTexts()).toEqual([]) // the pickers' failure is silent
  })

  it('draws amounts, a faint ¥0 when overpaid, the state tag and the progress bar', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', page([]))
    service.answer('ListProjects', page([
      project(2, { contractAmount: 100, paidAmount: 120, dueAmount: 0, status: '已完工' }),
      project(1, { contractAmount: 0, paidAmount: 0, dueAmount: 0, status: '洽谈中' }),
      project(3, { contractAmount: 12345.6, paidAmount: 4000, dueAmount: 8345.6, status: '暂停' }),
    ]))
    await showList()
    const [overpaid, empty, partly] = bodyRows()
    expect(cellTexts(overpaid).slice(2, 6)).toEqual(['¥100', '¥120', '¥0', '已完工'])
    expect(overpaid.querySelector('.text-muted').textContent).toBe('¥0')
    expect(overpaid.querySelector('.progress-bar-inner').style.width).toBe('100%')
    expect(overpaid.querySelector('.progress-bar-inner').classList.contains('done')).toBe(true)
    expect(empty.querySelector('.progress-bar-inner').style.width).toBe('0%')
    expect(cellTexts(partly).slice(2, 5)).toEqual(['¥12,345.6', '¥4,000', '¥8,345.6'])
    expect(partly.querySelector('.text-muted')).toBeNull()
    expect(partly.querySelector('.progress-bar-inner').style.width).toBe('32%')
    expect(partly.querySelector('.el-tag--warning')).not.toBeNull()
    expect(document.body.textContent).not.toMatch(/undefined|NaN|null/)
  })

  it('a keyword is sent only on Enter, and a page turn keeps the filters', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', page([]))
    service.answer('ListProjects', page([project(1)], 41, 3))
    await showList()
    const keyword = wrapper.find('input[placeholder="搜索项目 / 合同号"]')
    await keyword.setValue('滨江')
    expect(service.callsOf('ListProjects')).toHaveLength(1)
    await keyword.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(service.callsOf('ListProjects').at(-1)[0]).toMatchObject({ keyword: '滨江', page: 1 })
    await pagerButtons()[1].click()
    await flushPromises()
    expect(service.callsOf('ListProjects').at(-1)[0]).toMatchObject({ keyword: '滨江', page: 2 })
    expect(pagerText()).toBe('共 41 条 ‹ 2 / 3 ›')
  })

  it('a failed reload shows the service text and keeps the rows', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', page([]))
    service.answer('ListProjects', page([project(1, { projectName: '滨江花园' })]))
    await showList()
    service.fail('ListProjects', new Error('搜索关键字过长'))
    await wrapper.find('input[placeholder="搜索项目 / 合同号"]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['搜索关键字过长']))
    expect(cellTexts(bodyRows()[0])[0]).toBe('滨江花园')
  })

  it('a click on the name opens the project', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', page([]))
    service.answer('ListProjects', page([project(17)]))
    await showList()
    await bodyRows()[0].querySelector('.name-link').click()
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/projects/17')
  })

  it.each([
    [staff, '作废', '确认作废', '作废后该项目将不再显示在列表中（数据保留），确定继续吗？', '项目已作废'],
    [admin, '删除', '确认删除', '删除后项目的回款计划、回款记录、日志与附件数据将被永久清除，确定继续吗？', '项目已删除'],
  ])('%o removes with "%s" after "%s"', async (user, link, title, message, done) => {
    const service = installFakeService()
    service.answer('ListCustomers', page([]))
    service.answer('ListProjects', page([project(8)]))
    service.answer('DeleteProject', null)
    await showList(user)
    const remove = bodyRows()[0].querySelector('.remove-link')
    expect(remove.textContent.trim()).toBe(link)
    remove.click()
    const box = await confirmBox()
    expect(box.querySelector('.el-message-box__title').textContent).toBe(title)
    expect(box.querySelector('.el-message-box__message').textContent).toBe(message)
    box.querySelector('.el-message-box__btns .el-button--danger').click()
    await vi.waitFor(() => expect(toastTexts()).toEqual([done]))
    expect(service.callsOf('DeleteProject')).toEqual([[8]])
    expect(service.callsOf('ListProjects')).toHaveLength(2)
  })

  it('cancelling the confirmation sends nothing', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', page([]))
    service.answer('ListProjects', page([project(8)]))
    service.answer('DeleteProject', null)
    await showList()
    bodyRows()[0].querySelector('.remove-link').click()
    const box = await confirmBox()
    ;[...box.querySelectorAll('.el-message-box__btns .el-button')].find((b) => b.textContent.trim() === '取消').click()
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(service.callsOf('DeleteProject')).toEqual([])
    expect(toastTexts()).toEqual([])
  })

  describe('export', () => {
    const exportButton = () => [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent.trim() === '导出汇总Excel')
    afterEach(() => vi.restoreAllMocks())

    it('proposes 项目回款汇总_ and the time in milliseconds, writes there and reports the rows', async () => {
      vi.spyOn(Date, 'now').mockReturnValue(1767225600999)
      const service = installFakeService()
      service.answer('ListCustomers', { list: [] })
      service.answer('ListProjects', page([project(1)]))
      service.answer('SaveFile', '/home/xiaowang/汇总.xlsx')
      service.answer('ExportProjectSummary', { filePath: '/home/xiaowang/汇总.xlsx', rowCount: 4 })
      await showList(staff)
      exportButton().click()
      await flushPromises()
      expect(service.callsOf('SaveFile')).toEqual([
        [
          {
            title: '导出项目回款汇总',
            defaultDir: '',
            defaultName: '项目回款汇总_1767225600999.xlsx',
            filters: [{ name: 'Excel 文件 (*.xlsx)', pattern: '*.xlsx' }],
          },
        ],
      ])
      expect(service.callsOf('ExportProjectSummary')).toEqual([['/home/xiaowang/汇总.xlsx']])
      await vi.waitFor(() => expect(toastTexts()).toEqual(['导出成功，共 4 条记录']))
    })

    it('a cancelled dialog calls and shows nothing; a refusal shows its text', async () => {
      const service = installFakeService()
      service.answer('ListCustomers', { list: [] })
      service.answer('ListProjects', page([]))
      service.answer('SaveFile', '')
      service.answer('ExportProjectSummary', { filePath: '', rowCount: 0 })
      await showList(admin)
      exportButton().click()
      await flushPromises()
      expect(service.callsOf('ExportProjectSummary')).toEqual([])
      expect(toastTexts()).toEqual([])

      service.answer('SaveFile', '/tmp/汇总.txt')
      service.fail('ExportProjectSummary', '导出项目回款汇总失败: 文件扩展名必须是 .xlsx')
      exportButton().click()
      await flushPromises()
      await vi.waitFor(() => expect(toastTexts()).toEqual(['导出项目回款汇总失败: 文件扩展名必须是 .xlsx']))
    })
  })
})

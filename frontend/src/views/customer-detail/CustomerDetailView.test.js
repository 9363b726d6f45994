import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import CustomerDetailView from './CustomerDetailView.vue'
import { createAppRouter } from '@/router/index.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const staff = { userId: 2, username: 'lisi', role: 'staff', roleName: '普通员工' }

const customer = {
  id: 12,
  name: '华东建设集团有限公司',
  type: '工程客户',
  level: 'A',
  contactName: '王经理',
  phone: '13812345678',
  address: '',
  source: '老客户转介绍',
  tags: '',
  remark: '',
  ownerName: 'admin',
  createTime: '2026-03-01T23:30:00Z',
  isDelete: 0,
}
const detail = (more = {}) => ({
  customer,
  follows: [
    { id: 3, followTime: '2026-03-02T16:10:00Z', followType: '微信', content: '确认了报价', nextVisitTime: '' },
  ],
  quotes: [{ id: 4, quoteName: '一期报价', quoteAmount: 12345.6, quoteDate: '', version: 'V2' }],
  projects: [
    { id: 7, projectName: '厂房改造', contractAmount: 50000, status: '执行中', paidAmount: 60000, dueAmount: 0 },
  ],
  ...more,
})

let wrapper
let router
async function showDetail(id = 12, user = admin) {
  useUserStore().applyUser(user)
  router = createAppRouter(createMemoryHistory(), [
    { path: '/customers', component: { render: () => 'list' } },
    { path: '/customers/:id', component: CustomerDetailView },
    { path: '/projects/:id', component: { render: () => 'project' } },
  ])
  await router.push(`/customers/${id}`)
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const facts = () =>
  Object.fromEntries(wrapper.findAll('.kv').map((kv) => [kv.find('.k').text(), kv.find('.v').text()]))
const cardRows = (card) =>
  wrapper.findAll(`.${card} .el-table__body-wrapper tbody tr`).map((tr) => tr.findAll('td').map((td) => td.text()))
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
const messageBoxButton = (text) =>
  [...([...document.querySelectorAll('.el-message-box')].at(-1)?.querySelectorAll('button') ?? [])].find(
    (b) => b.textContent.trim() === text,
  )
async function confirmBox() {
  await vi.waitFor(() => expect(messageBoxButton('确定')).toBeDefined())
  messageBoxButton('确定').click()
  await flushPromises()
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  ElMessageBox.close()
  document.body.innerHTML = ''
})

describe('customer detail', () => {
  it('shows the record, its journals and projects as the service gives them', async () => {
    const service = installFakeService()
    service.answer('GetCustomerDetail', detail())
    await showDetail()
    expect(service.callsOf('GetCustomerDetail')).toEqual([[12]])
    expect(wrapper.find('.head-title').text()).toBe('华东建设集团有限公司A工程客户')
    expect(facts()).toEqual({
      联系人: '王经理',
      联系电话: '13812345678',
      地址: '—',
      来源: '老客户转介绍',
      负责人: 'admin',
      创建时间: '2026-03-01',
      客户标签: '—',
      备注: '—',
    })
    expect(cardRows('follows-card')).toEqual([['2026-03-02', '微信', '确认了报价', '—', '改期删除']])
    expect(cardRows('quotes-card')).toEqual([['一期报价', '¥12,345.6', '—', 'V2', '删除']])
    expect(cardRows('projects-card')[0].slice(0, 5)).toEqual(['厂房改造', '¥50,000', '执行中', '¥60,000', '¥0'])
    expect(wrapper.find('.projects-card .text-muted').text()).toBe('¥0')
    expect(wrapper.text()).not.toMatch(/undefined|null|NaN/)
  })

  it('a voided customer carries the 已作废 tag; staff see 作废, administrators 删除', async () => {
    installFakeService().answer('GetCustomerDetail', detail({ customer: { ...customer, isDelete: 1 } }))
    await showDetail(12, staff)
    expect(wrapper.find('.head-title').text()).toContain('已作废')
    expect(wrapper.find('.head-actions').text()).toBe('新增跟进编辑客户作废')
  })

  it('a refused opening shows the text and an empty screen titled 客户详情', async () => {
    installFakeService().fail('GetCustomerDetail', new Error('没有操作权限'))
    await showDetail(99, staff)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(wrapper.find('.head-title').text()).toBe('客户详情')
    expect(Object.values(facts())).toEqual(Array(8).fill('—'))
    expect(wrapper.findAll('.el-table__empty-text').map((e) => e.text())).toEqual([
      '暂无跟进记录',
      '暂无报价记录',
      '暂无关联项目',
    ])
    expect(wrapper.text()).not.toMatch(/undefined|null|NaN/)
  })

  it('deletes a follow-up after confirming and reloads; a refusal keeps the row', async () => {
    const service = installFakeService()
    service.answer('GetCustomerDetail', detail())
    service.fail('DeleteFollow', new Error('没有操作权限'))
    await showDetail(12, staff)
    const deleteButton = () =>
      wrapper.findAll('.follows-card .el-table__body-wrapper button').find((b) => b.text() === '删除')

    await deleteButton().trigger('click')
    await vi.waitFor(() =>
      expect([...document.querySelectorAll('.el-message-box__message')].at(-1)?.textContent).toBe(
        '确定删除这条跟进记录吗？',
      ),
    )
    await confirmBox()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(cardRows('follows-card')).toHaveLength(1)
    expect(service.callsOf('GetCustomerDetail')).toHaveLength(1)

    service.answer('DeleteFollow', undefined)
    service.answer('GetCustomerDetail', detail({ follows: [] }))
    await deleteButton().trigger('click')
    await confirmBox()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['已删除']))
    expect(service.callsOf('DeleteFollow')).toEqual([[3], [3]])
    expect(wrapper.find('.follows-card .el-table__empty-text').text()).toBe('暂无跟进记录')
  })

  it('after voiding the customer the user lands on the list', async () => {
    const service = installFakeService()
    service.answer('GetCustomerDetail', detail())
    service.answer('DeleteCustomer', undefined)
    await showDetail(12, staff)
    await wrapper.findAll('.head-actions button').at(-1).trigger('click')
    await confirmBox()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/customers'))
    expect(service.callsOf('DeleteCustomer')).toEqual([[12]])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['客户已作废']))
  })

  it('another customer named by the address is loaded in place of the first', async () => {
    const service = installFakeService()
    service.handle('GetCustomerDetail', (id) => detail({ customer: { ...customer, id, name: `客户${id}` } }))
    await showDetail(12)
    await router.push('/customers/13')
    await flushPromises()
    expect(service.callsOf('GetCustomerDetail')).toEqual([[12], [13]])
    expect(wrapper.find('.head-title .name').text()).toBe('客户13')
  })

  it('a follow-up is sent with its date as text and a picked file path; the dialog closes on success', async () => {
    const service = installFakeService()
    service.answer('GetCustomerDetail', detail())
    service.answer('SelectFile', '/home/li/现场照片.jpg')
    service.answer('AddFollow', 21)
    await showDetail()
    await wrapper.find('.head-actions button').trigger('click')
    await vi.waitFor(() => expect(document.querySelector('.follow-dialog textarea')).toBeTruthy())
    const dialog = document.querySelector('.follow-dialog')
    const content = dialog.querySelector('textarea')
    content.value = '约了下周上门'
    content.dispatchEvent(new Event('input'))
    ;[...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === '选择文件').click()
    await flushPromises()
    expect(service.callsOf('SelectFile')[0][0]).toMatchObject({
      title: '选择跟进附件',
      filters: [{ name: '所有文件 (*.*)', pattern: '*.*' }],
    })
    ;[...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === '保存').click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['跟进记录已保存']))
    expect(service.callsOf('AddFollow')).toEqual([
      [{ customerId: 12, followType: '电话', content: '约了下周上门', nextVisitTime: '', attachmentPath: '/home/li/现场照片.jpg' }],
    ])
    expect(service.callsOf('GetCustomerDetail')).toHaveLength(2)
  })

  it('shows ten follow-ups a page with the count of all; a removal on the last page falls back a page', async () => {
    const follows = Array.from({ length: 23 }, (_, i) => ({
      id: 100 + i,
      followTime: '2026-03-02T16:10:00Z',
      followType: '电话',
      content: `第${i + 1}次沟通`,
      nextVisitTime: i % 2 ? '' : '2026-04-01',
    }))
    const service = installFakeService()
    service.answer('GetCustomerDetail', detail({ follows }))
    await showDetail()
    const contents = () => cardRows('follows-card').map((row) => row[2])
    const pager = () => wrapper.find('.follows-card .detail-pager')
    expect(contents()).toEqual(follows.slice(0, 10).map((f) => f.content))
    expect(pager().find('.el-pagination__total').text()).toMatch(/\b23\b/)
    expect(wrapper.find('.quotes-card .detail-pager').exists()).toBe(false)  // one page: no pager

    await pager().findAll('.el-pager li').at(-1).trigger('click')
    await flushPromises()
    expect(contents()).toEqual(['第21次沟通', '第22次沟通', '第23次沟通'])
    // "已回访" only where a date is set.
    expect(cardRows('follows-card').map((row) => row[4])).toEqual(['已回访改期删除', '改期删除', '已回访改期删除'])

    service.answer('MarkFollowVisited', undefined)
    service.answer('GetCustomerDetail', detail({ follows: follows.slice(0, 20) }))
    await wrapper.findAll('.follows-card tbody button').find((b) => b.text() === '已回访').trigger('click')
    await flushPromises()
    expect(service.callsOf('MarkFollowVisited')).toEqual([[120]])
    expect(service.callsOf('GetCustomerDetail')).toHaveLength(2)
    expect(contents()).toEqual(follows.slice(10, 20).map((f) => f.content))
    expect(pager().find('.el-pagination__total').text()).toMatch(/\b20\b/)
  })
})

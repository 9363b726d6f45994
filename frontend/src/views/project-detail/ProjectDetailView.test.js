import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import ProjectDetailView from './ProjectDetailView.vue'
import PaymentPlanDialog from './PaymentPlanDialog.vue'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'

const staff = { userId: 2, username: 'xiaowang', role: 'staff', roleName: '员工' }

const detail = (project = {}, rows = {}) => ({
  project: {
    id: 7, customerId: 3, customerName: '华东建设集团', projectName: '滨江花园二期幕墙工程', contractNo: 'HT-2026-018',
    contractAmount: 250000, paidAmount: 100000, dueAmount: 150000, signDate: '2026-02-01', ownerUserId: 2,
    ownerName: 'xiaowang', status: '执行中', remark: '', createTime: '2026-02-01T03:00:00Z', isDelete: 0, ...project,
  },
  plans: [], records: [], logs: [], attachments: [], ...rows,
})

let wrapper
let router
async function showDetail(id = 7) {
  useUserStore().applyUser(staff)
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/projects', component: { render: () => null } },
      { path: '/projects/:id', component: ProjectDetailView },
      { path: '/customers/:id', component: { render: () => null } },
    ],
  })
  await router.push(`/projects/${id}`)
  wrapper = mount({ template: '<router-view />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
const facts = () => Object.fromEntries([...document.querySelectorAll('.facts .kv')].map((kv) => [kv.querySelector('.k').textContent, kv.querySelector('.v').textContent.trim()]))
const figures = () => [...document.querySelectorAll('.overview .stat-card .num')].map((e) => e.textContent)
const button = (text, scope = document) => [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const fieldErrors = () => [...document.querySelectorAll('.el-form-item__error')].map((e) => e.textContent.trim())
const dialogTitled = (title) =>
  [...document.querySelectorAll('.el-dialog')].find((d) => d.querySelector('.el-dialog__title')?.textContent === title)

beforeEach(() => setActivePinia(createPinia()))
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessageBox.close()
  ElMessage.closeAll()
  await vi.waitFor(() => expect(document.querySelector('.el-message')).toBeNull())
})

describe('project detail', () => {
  it('reads the customers, then the project of the address, and shows its facts and overview', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [], total: 0, totalPage: 0 })
    service.answer('GetProjectDetail', detail())
    await showDetail(7)
    expect(service.calls.map(([name, args]) => [name, args[0]])).toEqual([
      ['ListCustomers', { keyword: '', type: '', level: '', page: 1, pageSize: 200 }],
      ['GetProjectDetail', 7],
    ])
    expect(document.querySelector('.header .title').textContent).toBe('滨江花园二期幕墙工程')
    expect(facts()).toEqual({
      关联客户: '华东建设集团', 合同编号: 'HT-2026-018', 合同金额: '¥250,000', 签约日期: '2026-02-01',
      负责人: 'xiaowang', 创建时间: '2026-02-01', 备注: '—',
    })
    expect(document.querySelector('.facts a').getAttribute('href')).toBe('/customers/3')
    expect(figures()).toEqual(['250,000', '¥100,000', '¥150,000'])
    expect(document.querySelector('.overview .caption').textContent).toBe(' 回款进度 40% ')
    expect(document.querySelector('.header .el-tag--danger')).toBeNull()
    expect(button('作废')).toBeTruthy()
  })

  it('another project\'s address over this one reads and shows that project', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    service.handle('GetProjectDetail', (id) => detail({ id, projectName: `项目${id}` }))
    await showDetail(7)
    await router.push('/projects/8')
    await flushPromises()
    expect(service.callsOf('GetProjectDetail')).toEqual([[7], [8]])
    expect(document.querySelector('.header .title').textContent).toBe('项目8')
  })

  it('a voided project carries the tag "已作废"; nothing paid reads 回款进度 0%', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    service.answer('GetProjectDetail', detail({ isDelete: 1, paidAmount: 0, dueAmount: 250000 }))
    await showDetail()
    expect(document.querySelector('.header .el-tag--danger').textContent).toBe('已作废')
    expect(document.querySelector('.overview .caption').textContent).toBe(' 回款进度 0% ')
    expect([...document.querySelectorAll('.el-table__empty-text')].map((e) => e.textContent)).toEqual(['暂无回款计划', '暂无回款记录', '暂无项目日志', '暂无附件'])
  })

  it('another user\'s project: the refusal is shown over placeholders, never a raw value', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    service.fail('GetProjectDetail', new Error('没有操作权限'))
    await showDetail()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(document.querySelector('.header .title').textContent).toBe('项目详情')
    expect(Object.values(facts()).every((value) => value === '—')).toBe(true)
    expect(figures()).toEqual(['0', '¥0', '¥0'])
    expect(document.querySelector('.project-detail').textContent).not.toMatch(/undefined|NaN|null/)
    expect(button('编辑项目').disabled).toBe(true)
  })

  it('a plan is checked before it is sent, then saved as a number and the detail read again', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    service.answer('GetProjectDetail', detail())
    service.answer('AddPaymentPlan', 31)
    await showDetail()
    button('新增计划').click()
    await flushPromises()
    const dialog = wrapper.findComponent(PaymentPlanDialog)
    await button('保存', dialogTitled('新增回款计划')).click()
    await flushPromises()
    await vi.waitFor(() => expect(fieldErrors()).toEqual(['请选择计划回款日期', '请输入计划回款金额']))
    expect(service.callsOf('AddPaymentPlan')).toEqual([])

    dialog.findComponent({ name: 'ElDatePicker' }).vm.$emit('update:modelValue', '2026-06-30')
    const amount = dialog.find('.el-input-number input')
    await amount.setValue('1500.5')
    await amount.trigger('change')
    await amount.trigger('blur')
    await flushPromises()
    await button('保存', dialogTitled('新增回款计划')).click()
    await flushPromises()
    expect(service.callsOf('AddPaymentPlan')).toEqual([[{ projectId: 7, planDate: '2026-06-30', planAmount: 1500.5 }]])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['回款计划已添加']))
    expect(service.callsOf('GetProjectDetail')).toHaveLength(2)
  })

  it('a refused payment leaves the dialog open with its values and the service text', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    service.answer('GetProjectDetail', detail())
    service.fail('AddPaymentRecord', new Error('记录不存在'))
    await showDetail()
    button('登记回款').click()
    await flushPromises()
    const dialog = wrapper.findComponent({ name: 'PaymentRecordDialog' })
    dialog.findComponent({ name: 'ElDatePicker' }).vm.$emit('update:modelValue', '2026-03-01')
    dialog.findComponent({ name: 'ElInputNumber' }).vm.$emit('update:modelValue', 800)
    await flushPromises()
    await button('保存', dialogTitled('登记回款')).click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['记录不存在']))
    expect(service.callsOf('AddPaymentRecord')[0][0]).toEqual({ projectId: 7, realDate: '2026-03-01', realAmount: 800, remark: '' })
    expect(dialog.props('modelValue')).toBe(true)
    expect(service.callsOf('GetProjectDetail')).toHaveLength(1)
  })

  it('deleting a log entry asks first; a refusal shows the service text and keeps the row', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    const log = { id: 12, projectId: 7, logTime: '2026-03-02T01:30:00Z', content: '完成水电验收', createUserName: 'xiaowang' }
    service.answer('GetProjectDetail', detail({}, { logs: [log] }))
    service.fail('DeleteProjectLog', new Error('没有操作权限'))
    await showDetail()
    const row = document.querySelector('.logs .el-table__body-wrapper tbody tr')
    expect([...row.querySelectorAll('.cell')].map((c) => c.textContent.trim())).toEqual(['2026-03-02 09:30', '完成水电验收', 'xiaowang', '删除'])
    row.querySelector('.el-link').click()
    await vi.waitFor(() => expect(document.querySelector('.el-message-box__message')?.textContent).toBe('确定删除该日志吗？'))
    document.querySelector('.el-message-box__btns .el-button--primary').click()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(service.callsOf('DeleteProjectLog')).toEqual([[12]])
    expect(service.callsOf('GetProjectDetail')).toHaveLength(1)
    expect(document.querySelectorAll('.logs .el-table__body-wrapper tbody tr')).toHaveLength(1)
  })

  it('voiding the project leads back to the list', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    service.answer('GetProjectDetail', detail())
    service.answer('DeleteProject', null)
    await showDetail()
    button('作废').click()
    await vi.waitFor(() => expect(document.querySelector('.el-message-box__title')?.textContent).toBe('确认作废'))
    document.querySelector('.el-message-box__btns .el-button--primary').click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/projects'))
    expect(toastTexts()).toEqual(['项目已作废'])
  })

  it('the edit dialog sends every field of the project as edited', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [{ id: 3, name: '华东建设集团' }] })
    service.answer('GetProjectDetail', detail())
    service.answer('SaveProject', 7)
    await showDetail()
    button('编辑项目').click()
    await vi.waitFor(() => expect(dialogTitled('编辑项目')).toBeTruthy())
    await flushPromises()
    const dialog = wrapper.findComponent({ name: 'ProjectFormDialog' })
    expect(dialogTitled('编辑项目').textContent).not.toContain('负责人')
    const name = dialog.find('input[maxlength="100"]')
    expect(name.element.value).toBe('滨江花园二期幕墙工程')
    expect(name.attributes('placeholder') ?? '').toBe('')
    await name.setValue('滨江花园二期幕墙工程（变更）')
    await button('保存', dialogTitled('编辑项目')).click()
    await flushPromises()
    expect(service.callsOf('SaveProject')[0][0]).toMatchObject({
      id: 7, customerId: 3, projectName: '滨江花园二期幕墙工程（变更）', contractNo: 'HT-2026-018', contractAmount: 250000,
      signDate: '2026-02-01', status: '执行中', remark: '',
    })
    await vi.waitFor(() => expect(toastTexts()).toEqual(['项目已更新']))
    expect(service.callsOf('GetProjectDetail')).toHaveLength(2)
  })

  it('lists the attachments of the detail answer beside the log and reads the detail again after an upload', async () => {
    const service = installFakeService()
    service.answer('ListCustomers', { list: [] })
    const stored = { id: 5, projectId: 7, fileName: '竣工验收单.pdf', savePath: 'attachment\\project\\7\\20260301083000_竣工验收单.pdf', fileSize: 2048, uploadTime: '2026-03-01T00:30:00Z' }
    const answers = [detail(), detail({}, { attachments: [stored] })]
    service.handle('GetProjectDetail', () => answers.shift())
    service.answer('SelectFile', '/home/li/竣工验收单.pdf')
    service.answer('UploadProjectAttachment', { fileName: '竣工验收单.pdf', savePath: stored.savePath, fileSize: 2048, uploadTime: '2026-03-01 08:30:00' })
    await showDetail()
    const panel = () => document.querySelector('.logs').parentElement.querySelector('.attachments')
    expect(panel().querySelector('.el-table__empty-text').textContent).toBe('暂无附件')
    button('上传附件').click()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['附件「竣工验收单.pdf」上传成功']))
    await flushPromises()
    expect(service.callsOf('UploadProjectAttachment')).toEqual([[7, '/home/li/竣工验收单.pdf']])
    expect(service.callsOf('GetProjectDetail')).toEqual([[7], [7]])
    const row = panel().querySelector('.el-table__body-wrapper tbody tr')
    expect([...row.querySelectorAll('.cell')].map((c) => c.textContent.trim()).slice(0, 3)).toEqual(['竣工验收单.pdf', '2.0 KB', '2026-03-01 08:30'])
  })

  it('draws ten rows of each list a page, with the count of all, while the overview keeps the sums of all', async () => {
    const many = (n, row) => Array.from({ length: n }, (_, i) => row(i))
    const service = installFakeService()
    service.answer('ListCustomers', { list: [], total: 0, totalPage: 0 })
    service.answer('GetProjectDetail', detail({ paidAmount: 100000, dueAmount: 150000 }, {
      plans: many(25, (i) => ({ id: 100 + i, projectId: 7, planDate: `2026-03-${String(i + 1).padStart(2, '0')}`, planAmount: 1000 + i })),
      records: many(12, (i) => ({ id: 200 + i, projectId: 7, realDate: '2026-03-01', realAmount: 10 + i, remark: `第${i + 1}笔` })),
      logs: many(10, (i) => ({ id: 300 + i, projectId: 7, logTime: '2026-03-01T02:00:00Z', content: `日志${i + 1}`, createUserName: 'xiaowang' })),
      attachments: many(31, (i) => ({ id: 400 + i, projectId: 7, fileName: `图纸${i + 1}.pdf`, fileSize: 2048, savePath: `attachment/project/7/${i}.pdf`, uploadTime: '2026-03-01T02:00:00Z' })),
    }))
    await showDetail(7)
    const rowsIn = (card) => [...document.querySelectorAll(`.${card} .el-table__body-wrapper tbody tr`)]
    const totalIn = (card) => document.querySelector(`.${card} .detail-pager .el-pagination__total`)?.textContent ?? ''
    expect(['plans', 'records', 'logs', 'attachments'].map((card) => rowsIn(card).length)).toEqual([10, 10, 10, 10])
    expect(totalIn('plans')).toMatch(/\b25\b/)
    expect(totalIn('records')).toMatch(/\b12\b/)
    expect(document.querySelector('.logs .detail-pager')).toBeNull()  // one page: no pager
    expect(totalIn('attachments')).toMatch(/\b31\b/)
    expect(figures()).toEqual(['250,000', '¥100,000', '¥150,000'])

    const lastPage = [...document.querySelectorAll('.attachments .detail-pager .el-pager li')].at(-1)
    lastPage.click()
    await flushPromises()
    expect(rowsIn('attachments').map((tr) => tr.querySelector('td').textContent.trim())).toEqual(['图纸31.pdf'])
  })
})

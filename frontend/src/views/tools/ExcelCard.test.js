import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { ElMessage } from 'element-plus'
import ExcelCard from './ExcelCard.vue'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../../test/fakeService.js'

const staff = { userId: 2, username: 'lisi', role: 'staff', roleName: '普通员工' }
const EXCEL_FILTER = { name: 'Excel 文件 (*.xlsx)', pattern: '*.xlsx' }

let wrapper
async function showCard() {
  useUserStore().applyUser(staff)
  wrapper = mount(ExcelCard, { attachTo: document.body })
  await flushPromises()
}

const tiles = () =>
  wrapper.findAll('.tool-card').map((tile) => [tile.find('.tool-title').text(), tile.find('.tool-desc').text(), tile.find('button').text()])
const tileButton = (text) => wrapper.findAll('.tool-card button').find((b) => b.text() === text)
const importDialog = () => document.querySelector('.customer-import-dialog')
const importButton = (text) => [...(importDialog()?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === text)
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('Excel card of the tools screen', () => {
  it('offers the three tiles, each with its title, description and button', async () => {
    installFakeService()
    await showCard()
    expect(wrapper.find('.zvr-card-title').text()).toBe('Excel 导入导出')
    expect(tiles()).toEqual([
      ['导出客户清单', '导出当前可见客户数据为 Excel 文件。', '导出客户清单'],
      ['导出项目回款汇总', '导出项目合同、已回款与欠款汇总为 Excel 文件。', '导出汇总 Excel'],
      ['导入客户清单', '导入历史客户清单（可先下载模板）。MVP 仅支持客户导入。', '导入客户'],
    ])
    expect(wrapper.findAll('.tool-icon.success')).toHaveLength(3)
  })

  it.each([
    ['导出客户清单', 'ExportCustomers', '导出客户清单', '客户清单_1767225600000.xlsx'],
    ['导出汇总 Excel', 'ExportProjectSummary', '导出项目回款汇总', '项目回款汇总_1767225600000.xlsx'],
  ])('"%s" asks where to save, calls %s and reports the rows; cancelling sends nothing', async (label, operation, title, name) => {
    vi.spyOn(Date, 'now').mockReturnValue(1767225600000)
    const service = installFakeService()
    service.answer('SaveFile', '')
    service.answer(operation, { filePath: `/home/lisi/${name}`, rowCount: 2 })
    await showCard()
    await tileButton(label).trigger('click')
    await flushPromises()
    expect(service.callsOf(operation)).toEqual([])
    expect(toastTexts()).toEqual([])

    service.answer('SaveFile', `/home/lisi/${name}`)
    await tileButton(label).trigger('click')
    await flushPromises()
    expect(service.callsOf('SaveFile')[1]).toEqual([{ title, defaultDir: '', defaultName: name, filters: [EXCEL_FILTER] }])
    expect(service.callsOf(operation)).toEqual([[`/home/lisi/${name}`]])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['导出成功，共 2 条记录']))
  })

  it('a staff user imports through the same three-step dialog, which reopens at its first step', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/home/lisi/老客户.xlsx')
    service.answer('ImportCustomers', { total: 2, success: 1, failed: 1, errors: ['第3行：客户名称长度超限'] })
    await showCard()
    await tileButton('导入客户').trigger('click')
    await vi.waitFor(() => expect(importButton('下一步')).toBeDefined())
    importButton('下一步').click()
    await flushPromises()
    importButton('选择 Excel 文件').click()
    await flushPromises()
    importButton('开始导入').click()
    await flushPromises()
    expect(service.callsOf('ImportCustomers')).toEqual([['/home/lisi/老客户.xlsx']])
    expect(importDialog().querySelector('.el-result__subtitle').textContent.trim()).toBe('共 2 行，成功 1 行，失败 1 行')
    expect(importDialog().querySelector('.row-errors').textContent.trim()).toBe('第3行：客户名称长度超限')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['成功导入 1 条客户数据']))
    // Nothing here lists customers, so nothing is asked for after the import.
    expect(service.calls.map(([name]) => name)).toEqual(['SelectFile', 'ImportCustomers'])

    importButton('完成').click()
    await flushPromises()
    await tileButton('导入客户').trigger('click')
    await flushPromises()
    expect(importButton('下一步')).toBeDefined()
    expect(importButton('开始导入')).toBeUndefined()
  })
})

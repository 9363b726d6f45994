import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { ElMessage } from 'element-plus'
import { defineComponent, h, ref } from 'vue'
import CustomerImportDialog from './CustomerImportDialog.vue'
import { installFakeService } from '../../test/fakeService.js'
import { enterRunMode } from '../../test/runMode.js'

const EXCEL_FILTER = { name: 'Excel 文件 (*.xlsx)', pattern: '*.xlsx' }

let wrapper
let open
let imported
function showDialog() {
  open = ref(true)
  imported = vi.fn()
  const Host = defineComponent(() => () =>
    h(CustomerImportDialog, {
      modelValue: open.value,
      'onUpdate:modelValue': (value) => (open.value = value),
      onImported: imported,
    }),
  )
  wrapper = mount(Host, { attachTo: document.body })
  return flushPromises()
}

const dialog = () => document.querySelector('.customer-import-dialog')
const dialogShown = () => dialog() !== null && dialog().closest('.el-overlay').style.display !== 'none'
const button = (text) => [...dialog().querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const footerTexts = () => [...dialog().querySelectorAll('.el-dialog__footer button')].map((b) => b.textContent.trim())
const stepStates = () =>
  [...dialog().querySelectorAll('.el-step')].map((step) => [
    step.querySelector('.el-step__title').textContent.trim(),
    step.querySelector('.el-step__head').className.match(/is-(\w+)/)[1],
  ])
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
const toastKinds = () => [...document.querySelectorAll('.el-message')].map((e) => e.className.match(/el-message--(\w+)/)?.[1])

async function click(text) {
  button(text).click()
  await flushPromises()
}

afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  document.body.innerHTML = ''
})

describe('customer import dialog', () => {
  it('walks the three steps: template, file, result with counts and row messages', async () => {
    const service = installFakeService()
    service.handle('SaveFile', () => '/home/王工/客户导入模板.xlsx')
    service.answer('DownloadCustomerImportTemplate', { filePath: '/home/王工/客户导入模板.xlsx', rowCount: 0 })
    service.answer('SelectFile', '/home/王工/2025 老客户\\历史客户清单.xlsx')
    service.answer('ImportCustomers', {
      total: 5,
      success: 2,
      failed: 2,
      errors: ['第3行：客户名称不能为空', '第5行：客户等级「D」不正确'],
    })
    await showDialog()

    expect(dialog().querySelector('.el-dialog__title').textContent).toBe('导入客户清单')
    expect(dialog().querySelector('.el-alert__title').textContent.trim()).toBe('仅支持客户 Excel 导入，项目导入将在后续版本提供')
    expect(dialog().querySelector('.el-alert__close-btn')).toBeNull()
    expect(stepStates()).toEqual([
      ['下载模板', 'process'],
      ['选择文件', 'wait'],
      ['导入完成', 'wait'],
    ])
    expect(dialog().textContent).toContain('按模板格式填写客户信息后再导入，导入失败行会给出具体原因')
    expect(footerTexts()).toEqual(['关闭', '下一步'])

    await click('下载导入模板')
    expect(service.callsOf('SaveFile')).toEqual([
      [{ title: '保存客户导入模板', defaultDir: '', defaultName: '客户导入模板.xlsx', filters: [EXCEL_FILTER] }],
    ])
    expect(service.callsOf('DownloadCustomerImportTemplate')).toEqual([['/home/王工/客户导入模板.xlsx']])
    await vi.waitFor(() => expect(toastTexts()).toEqual(['模板已保存']))

    await click('下一步')
    expect(stepStates().map(([, state]) => state)).toEqual(['success', 'process', 'wait'])
    expect(dialog().querySelector('.chosen-file').textContent).toBe('未选择文件')
    expect(footerTexts()).toEqual(['关闭', '开始导入'])

    await click('选择 Excel 文件')
    expect(service.callsOf('SelectFile')).toEqual([
      [{ title: '选择客户清单文件', defaultDir: '', defaultName: '', filters: [EXCEL_FILTER] }],
    ])
    // The name after the last slash of either kind.
    expect(dialog().querySelector('.chosen-file').textContent).toBe('历史客户清单.xlsx')

    await click('开始导入')
    expect(service.callsOf('ImportCustomers')).toEqual([['/home/王工/2025 老客户\\历史客户清单.xlsx']])
    expect(stepStates().map(([, state]) => state)).toEqual(['success', 'success', 'process'])
    expect(dialog().querySelector('.el-result__title').textContent.trim()).toBe('导入完成')
    expect(dialog().querySelector('.el-result__subtitle').textContent.trim()).toBe('共 5 行，成功 2 行，失败 2 行')
    const rowMessages = [...dialog().querySelectorAll('.row-errors .el-alert')]
    expect(rowMessages.map((alert) => alert.querySelector('.el-alert__title').textContent.trim())).toEqual([
      '第3行：客户名称不能为空',
      '第5行：客户等级「D」不正确',
    ])
    expect(rowMessages.every((alert) => alert.classList.contains('el-alert--warning'))).toBe(true)
    expect(dialog().querySelector('.row-errors .el-alert__close-btn')).toBeNull()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['成功导入 2 条客户数据']))
    expect(imported).toHaveBeenCalledTimes(1)
    expect(footerTexts()).toEqual(['关闭', '完成'])

    await click('完成')
    expect(open.value).toBe(false)
  })

  it('"开始导入" without a file warns and calls nothing; a cancelled choice keeps the earlier file', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '')
    service.answer('ImportCustomers', { total: 1, success: 1, failed: 0, errors: [] })
    await showDialog()
    await click('下一步')

    await click('开始导入')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['请先选择 Excel 文件']))
    expect(toastKinds()).toEqual(['warning'])
    expect(service.callsOf('ImportCustomers')).toEqual([])

    await click('选择 Excel 文件')
    expect(dialog().querySelector('.chosen-file').textContent).toBe('未选择文件')
    service.answer('SelectFile', '/tmp/客户.xlsx')
    await click('选择 Excel 文件')
    service.answer('SelectFile', '')
    await click('选择 Excel 文件')
    expect(dialog().querySelector('.chosen-file').textContent).toBe('客户.xlsx')
    expect(service.callsOf('ImportCustomers')).toEqual([])
  })

  it('a cancelled template dialog calls and shows nothing; a failed save shows its text', async () => {
    const service = installFakeService()
    service.answer('SaveFile', '')
    service.answer('DownloadCustomerImportTemplate', { filePath: '', rowCount: 0 })
    await showDialog()
    await click('下载导入模板')
    expect(service.callsOf('DownloadCustomerImportTemplate')).toEqual([])
    expect(toastTexts()).toEqual([])

    service.answer('SaveFile', '/只读目录/客户导入模板.xlsx')
    service.fail('DownloadCustomerImportTemplate', '生成导入模板失败: Permission denied')
    await click('下载导入模板')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['生成导入模板失败: Permission denied']))
    expect(stepStates()[0][1]).toBe('process')
  })

  it('a refused import shows its text and stays at the file step', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/tmp/照片.xlsx')
    service.fail('ImportCustomers', '无法打开 Excel 文件，请确认文件格式为 .xlsx')
    await showDialog()
    await click('下一步')
    await click('选择 Excel 文件')
    await click('开始导入')
    await vi.waitFor(() => expect(toastTexts()).toEqual(['无法打开 Excel 文件，请确认文件格式为 .xlsx']))
    expect(footerTexts()).toEqual(['关闭', '开始导入'])
    expect(dialog().querySelector('.chosen-file').textContent).toBe('照片.xlsx')
    expect(imported).not.toHaveBeenCalled()
  })

  it('when every row fails: the result and its messages, no success toast, nothing to reload', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/tmp/坏数据.xlsx')
    // An answer without its list of messages counts as none.
    service.answer('ImportCustomers', { total: 2, success: 0, failed: 0 })
    await showDialog()
    await click('下一步')
    await click('选择 Excel 文件')
    await click('开始导入')
    expect(dialog().querySelector('.el-result__subtitle').textContent.trim()).toBe('共 2 行，成功 0 行，失败 0 行')
    expect(dialog().querySelector('.row-errors')).toBeNull()

    service.answer('ImportCustomers', { total: 1, success: 0, failed: 1, errors: ['第2行：客户类型「VIP」不正确'] })
    open.value = false
    await flushPromises()
    open.value = true
    await flushPromises()
    await click('下一步')
    await click('选择 Excel 文件')
    await click('开始导入')
    expect(dialog().querySelector('.row-errors').textContent.trim()).toBe('第2行：客户类型「VIP」不正确')
    expect(toastTexts()).toEqual([])
    expect(imported).not.toHaveBeenCalled()
  })

  it('reopening starts again at the first step with no file and empty counters', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/tmp/客户.xlsx')
    service.answer('ImportCustomers', { total: 3, success: 3, failed: 0, errors: [] })
    await showDialog()
    await click('下一步')
    await click('选择 Excel 文件')
    await click('开始导入')
    expect(footerTexts()).toEqual(['关闭', '完成'])

    await click('关闭')
    expect(open.value).toBe(false)
    open.value = true
    await flushPromises()
    expect(stepStates().map(([, state]) => state)).toEqual(['process', 'wait', 'wait'])
    await click('下一步')
    expect(dialog().querySelector('.chosen-file').textContent).toBe('未选择文件')
  })

  it('an import still running when the dialog is closed and reopened does not jump the new opening to its result', async () => {
    const service = installFakeService()
    service.answer('SelectFile', '/tmp/客户.xlsx')
    const pending = service.hold('ImportCustomers')
    await showDialog()
    await click('下一步')
    await click('选择 Excel 文件')
    await click('开始导入')
    expect(button('开始导入').classList.contains('is-loading')).toBe(true)

    open.value = false
    await flushPromises()
    open.value = true
    await flushPromises()
    pending[0].resolve({ total: 4, success: 4, failed: 0, errors: [] })
    await flushPromises()

    expect(stepStates().map(([, state]) => state)).toEqual(['process', 'wait', 'wait'])
    // The customers are in all the same: the screen hears of them and the toast says so.
    expect(imported).toHaveBeenCalledTimes(1)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['成功导入 4 条客户数据']))
    expect(dialogShown()).toBe(true)
  })
})

describe('customer import dialog: busy and cancelled', () => {
  it('asks each dialog and starts the import once however fast the clicks come', async () => {
    const service = installFakeService()
    const saving = service.hold('SaveFile')
    const choosing = service.hold('SelectFile')
    const importing = service.hold('ImportCustomers')
    await showDialog()
    button('下载导入模板').click()
    button('下载导入模板').click()
    await flushPromises()
    expect(saving).toHaveLength(1)
    saving[0].resolve('')
    await flushPromises()
    await click('下一步')
    button('选择 Excel 文件').click()
    button('选择 Excel 文件').click()
    await flushPromises()
    expect(choosing).toHaveLength(1)
    choosing[0].resolve('/home/王工/客户.xlsx')
    await flushPromises()
    button('开始导入').click()
    button('开始导入').click()
    await flushPromises()
    expect(importing).toHaveLength(1)
    importing[0].resolve({ total: 1, success: 1, failed: 0, errors: [] })
    await flushPromises()
  })

  it.each([
    ['已导入 2000 行，已取消', true],
    ['已导入 0 行，已取消', false],
  ])('a cancelled import says %s, and the list reloads when rows stayed: %s', async (text, reloads) => {
    const service = installFakeService()
    service.answer('SelectFile', '/home/王工/客户.xlsx')
    service.fail('ImportCustomers', new Error(text))
    await showDialog()
    await click('下一步')
    await click('选择 Excel 文件')
    await click('开始导入')
    await vi.waitFor(() => expect(toastTexts()).toEqual([text]))
    expect(toastKinds()).toEqual(['warning'])
    expect(imported).toHaveBeenCalledTimes(reloads ? 1 : 0)
  })
})

describe('customer import dialog in either run mode', () => {
  const cases = [
    // mode, the second step, the choose button, shown before and after the choice, the chosen path,
    // the warning without a file, the template's toast
    {
      mode: 'desktop',
      step: '选择文件',
      choose: '选择 Excel 文件',
      before: '未选择文件',
      path: '/home/王工/历史客户清单.xlsx',
      after: '历史客户清单.xlsx',
      warning: '请先选择 Excel 文件',
      template: '模板已保存',
      templateTarget: '/home/王工/客户导入模板.xlsx',
    },
    {
      mode: 'server',
      step: '上传文件',
      choose: '上传 Excel 文件',
      before: '未上传文件',
      path: 'upload:51c0a7',
      after: '已上传 Excel 文件',
      warning: '请先上传 Excel 文件',
      template: '模板已开始下载',
      templateTarget: 'download:客户导入模板.xlsx',
    },
  ]

  it.each(cases)('in $mode mode the steps and texts speak of $choose', async (c) => {
    await enterRunMode(c.mode)
    const service = installFakeService()
    service.answer('SaveFile', c.templateTarget)
    service.answer('DownloadCustomerImportTemplate', { filePath: c.templateTarget, rowCount: 0 })
    service.answer('SelectFile', c.path)
    service.answer('ImportCustomers', { total: 1, success: 1, failed: 0, errors: [] })
    await showDialog()
    expect(stepStates().map(([title]) => title)).toEqual(['下载模板', c.step, '导入完成'])
    await click('下载导入模板')
    expect(service.callsOf('DownloadCustomerImportTemplate')).toEqual([[c.templateTarget]])
    await vi.waitFor(() => expect(toastTexts()).toEqual([c.template]))
    await click('下一步')
    expect(dialog().querySelector('.chosen-file').textContent).toBe(c.before)
    await click('开始导入')
    await vi.waitFor(() => expect(toastTexts()).toEqual([c.warning]))
    await click(c.choose)
    expect(dialog().querySelector('.chosen-file').textContent).toBe(c.after)
    await click('开始导入')
    expect(service.callsOf('ImportCustomers')).toEqual([[c.path]])
  })
})

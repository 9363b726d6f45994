import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { ElMessage } from 'element-plus'
import ProjectFormDialog from './ProjectFormDialog.vue'
import { emptyProjectForm } from './projectForm.js'
import { installFakeService } from '../../test/fakeService.js'

let wrapper
async function openDialog(props) {
  wrapper = mount(ProjectFormDialog, { props: { modelValue: false, ...props }, attachTo: document.body })
  await wrapper.setProps({ modelValue: true })
  await flushPromises()
  await nextTick()
  return document.querySelector('.project-form-dialog')
}
const labels = (dialog) => [...dialog.querySelectorAll('.el-form-item__label')].map((l) => l.textContent)
const button = (dialog, text) => [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)
function type(input, value) {
  input.value = value
  input.dispatchEvent(new Event('input'))
}

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessage.closeAll()
  document.body.innerHTML = ''
})

describe('project dialog', () => {
  it('for a fixed customer shows its name disabled and sends the amount as a number', async () => {
    const service = installFakeService()
    service.answer('SaveProject', 31)
    const dialog = await openDialog({ project: emptyProjectForm({ id: 12, name: '华东建设' }) })
    expect(labels(dialog)).toEqual(['关联客户', '项目名称', '合同编号', '合同金额', '签约日期', '项目状态', '备注'])
    const customer = dialog.querySelector('.el-form-item input')
    expect([customer.value, customer.disabled]).toEqual(['华东建设', true])
    type(dialog.querySelector('input[placeholder="请输入项目名称"]'), '厂房改造一期')
    const amount = dialog.querySelector('.el-input-number input')
    type(amount, '88000.456')
    amount.dispatchEvent(new Event('change'))
    amount.dispatchEvent(new Event('blur'))
    await flushPromises()
    button(dialog, '保存').click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['项目创建成功']))
    const [[sent]] = service.callsOf('SaveProject')
    expect(sent).toMatchObject({ customerId: 12, projectName: '厂房改造一期', contractAmount: 88000.46, signDate: '', status: '洽谈中' })
    expect(sent).not.toHaveProperty('id')
    expect(wrapper.emitted('saved')).toHaveLength(1)
    expect(wrapper.emitted('update:modelValue').at(-1)).toEqual([false])
  })

  it('a cleared amount is asked for on leaving the field, and nothing is sent', async () => {
    const service = installFakeService()
    service.answer('SaveProject', 31)
    const dialog = await openDialog({ project: { ...emptyProjectForm({ id: 12, name: '华东建设' }), projectName: '一期' } })
    const amount = dialog.querySelector('.el-input-number input')
    type(amount, '')
    amount.dispatchEvent(new Event('change'))
    amount.dispatchEvent(new Event('blur'))
    await flushPromises()
    await vi.waitFor(() => expect(dialog.querySelector('.el-form-item__error')?.textContent.trim()).toBe('请输入合同金额'))
    button(dialog, '保存').click()
    await flushPromises()
    expect(service.callsOf('SaveProject')).toEqual([])
  })

  it('a refusal shows the text and keeps the dialog open with what was typed', async () => {
    const service = installFakeService()
    service.fail('SaveProject', new Error('记录不存在'))
    const dialog = await openDialog({ project: { ...emptyProjectForm({ id: 12, name: '华东建设' }), projectName: '一期' } })
    button(dialog, '保存').click()
    await flushPromises()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['记录不存在']))
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    expect(dialog.querySelector('input[placeholder="请输入项目名称"]').value).toBe('一期')
  })

  it('picking the customer, and with an owner, asks for the customer and shows the owner', async () => {
    installFakeService()
    const dialog = await openDialog({
      project: emptyProjectForm(),
      pickCustomer: true,
      ownerName: 'lisi',
    })
    expect(labels(dialog)).toEqual(['关联客户', '项目名称', '合同编号', '合同金额', '签约日期', '项目状态', '负责人', '备注'])
    type(dialog.querySelector('input[placeholder="请输入项目名称"]'), '一期')
    button(dialog, '保存').click()
    await flushPromises()
    await vi.waitFor(() => expect(dialog.querySelector('.el-form-item__error')?.textContent.trim()).toBe('请选择关联客户'))
  })
})

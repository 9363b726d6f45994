import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h, nextTick, reactive } from 'vue'
import { ElFormItem, ElInput } from 'element-plus'
import FormDialog from './FormDialog.vue'

let wrapper
async function openDialog(props = {}) {
  const form = reactive({ name: '' })
  wrapper = mount(FormDialog, {
    props: {
      modelValue: true,
      'onUpdate:modelValue': (value) => wrapper.setProps({ modelValue: value }),
      title: '新增报价',
      width: '560px',
      class: 'quote-dialog',
      form,
      rules: { name: [{ required: true, message: '请输入报价名称', trigger: 'blur' }] },
      ...props,
    },
    slots: {
      default: () =>
        h(ElFormItem, { label: '报价名称', prop: 'name' }, () =>
          h(ElInput, { modelValue: form.name, 'onUpdate:modelValue': (v) => (form.name = v) }),
        ),
    },
    attachTo: document.body,
  })
  await flushPromises()
  await nextTick()
  return { form, dialog: document.querySelector('.quote-dialog') }
}
const buttons = (dialog) => [...dialog.querySelectorAll('.el-dialog__footer button')].map((b) => b.textContent.trim())
const button = (dialog, text) => [...dialog.querySelectorAll('.el-dialog__footer button')].find((b) => b.textContent.trim() === text)

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

describe('form dialog', () => {
  it('draws the title, the fields in a form of 88 px labels, and "取消" beside "保存"', async () => {
    const { dialog } = await openDialog()
    expect(dialog.querySelector('.el-dialog__title').textContent).toBe('新增报价')
    expect(dialog.style.getPropertyValue('--el-dialog-width')).toBe('560px')
    expect(dialog.querySelector('form .el-form-item__label').textContent).toBe('报价名称')
    expect(dialog.querySelector('.el-form-item__label').style.width).toBe('88px')
    expect(buttons(dialog)).toEqual(['取消', '保存'])
  })

  it('takes its own label width and save text, and marks the save button busy', async () => {
    const { dialog } = await openDialog({ labelWidth: '100px', saveText: '创建', saving: true })
    expect(dialog.querySelector('.el-form-item__label').style.width).toBe('100px')
    expect(buttons(dialog)).toEqual(['取消', '创建'])
    expect(button(dialog, '创建').classList.contains('is-loading')).toBe(true)
  })

  it('"保存" only asks the owner to save; "取消" closes', async () => {
    const { dialog } = await openDialog()
    button(dialog, '保存').click()
    expect(wrapper.emitted('save')).toHaveLength(1)
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    button(dialog, '取消').click()
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
  })

  it('checks and clears the form\'s rules through its ref', async () => {
    const { form, dialog } = await openDialog()
    await expect(wrapper.vm.validate()).rejects.toBeTruthy()
    await vi.waitFor(() => expect(dialog.querySelector('.el-form-item__error')?.textContent.trim()).toBe('请输入报价名称'))
    wrapper.vm.clearValidate()
    await vi.waitFor(() => expect(dialog.querySelector('.el-form-item__error')).toBeNull())
    form.name = '一期报价'
    await expect(wrapper.vm.validate()).resolves.toBe(true)
  })
})

import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h, nextTick, reactive } from 'vue'
import { ElFormItem, ElInput } from 'element-plus'
import FormDialog from './FormDialog.vue'

let wrapper
async function openDialog(props = {}, fields = undefined) {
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
      default:
        fields ??
        (() =>
          h(ElFormItem, { label: '报价名称', prop: 'name' }, () =>
            h(ElInput, { modelValue: form.name, 'onUpdate:modelValue': (v) => (form.name = v) }),
          )),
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

  // Enter in a one-line field saves, as the button would; elsewhere it keeps its own meaning.
  const enterCases = [
    // [where, key options, saves]
    ['the name field', {}, true],
    ['the name field while an input method composes', { isComposing: true }, false],
    ['the name field with Shift', { shiftKey: true }, false],
    ['the remark area', {}, false],
    ['a picker\'s search field', {}, false],
    ['a date field', {}, false],
    ['a check box', {}, false],
  ]
  const fields = {
    'the name field': '.name input',
    'the name field while an input method composes': '.name input',
    'the name field with Shift': '.name input',
    'the remark area': '.remark textarea',
    "a picker's search field": '.el-select input',
    'a date field': '.el-date-editor input',
    'a check box': 'input[type=checkbox]',
  }
  it.each(enterCases)('Enter in %s with %j saves: %s', async (where, options, saves) => {
    const { dialog } = await openDialog({}, () => [
      h(ElInput, { class: 'name', modelValue: '' }),
      h(ElInput, { class: 'remark', type: 'textarea', modelValue: '' }),
      h('div', { class: 'el-select' }, [h('input')]),
      h('div', { class: 'el-date-editor' }, [h('input')]),
      h('input', { type: 'checkbox' }),
    ])
    const field = dialog.querySelector(fields[where])
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...options }))
    // The save waits a turn of the event loop for the field's change; 10 ms is plenty.
    await new Promise((resolve) => setTimeout(resolve, 10))
    expect(wrapper.emitted('save')?.length ?? 0).toBe(saves ? 1 : 0)
  })
})

import { describe, expect, it } from 'vitest'
import Schema from 'async-validator'
import { nothingOwed, paymentProgress, yuan } from './paymentProgress.js'
import { blankProject, customerOptions, projectPayload, projectRules, projectToEdit } from './projectForm.js'
import { removalWording } from './projectRemoval.js'

// The kit checks form rules with this library; running them here shows what a save would refuse.
async function refusals(rules, form) {
  try {
    await new Schema(rules).validate(form, { first: false })
    return []
  } catch ({ errors }) {
    return errors.map((error) => error.message)
  }
}

describe('payment progress', () => {
  it.each([
    [{ contractAmount: 100, paidAmount: 50, status: '执行中' }, { percent: 50, done: false }],
    [{ contractAmount: 100, paidAmount: 120, status: '已完工' }, { percent: 100, done: true }],
    [{ contractAmount: 0, paidAmount: 30, status: '洽谈中' }, { percent: 0, done: false }],
    [{ contractAmount: 300, paidAmount: 100, status: '暂停' }, { percent: 33, done: false }],
    [{ contractAmount: 1000, paidAmount: 0.01 }, { percent: 0, done: false }],
    [{}, { percent: 0, done: false }],
    [null, { percent: 0, done: false }],
  ])('%j draws %j', (project, expected) => {
    expect(paymentProgress(project)).toEqual(expected)
  })

  it.each([
    [0, true],
    [-5, true],
    [undefined, true],
    [null, true],
    [0.01, false],
    [2500, false],
  ])('an owed amount of %s is faint: %s', (dueAmount, faint) => {
    expect(nothingOwed({ dueAmount })).toBe(faint)
  })

  it('shows amounts with the currency sign and never "undefined" or "NaN"', () => {
    expect([yuan(1234.5), yuan(0), yuan(undefined), yuan(null), yuan('x')]).toEqual(['¥1,234.5', '¥0', '¥0', '¥0', '¥0'])
  })
})

describe('project form', () => {
  const valid = { ...blankProject(), customerId: 3, projectName: '滨江花园二期', contractAmount: 0 }

  it('accepts a contract amount of 0 and an empty signing date', async () => {
    expect(await refusals(projectRules, valid)).toEqual([])
  })

  it.each([
    ['no customer', { customerId: undefined }, ['请选择关联客户']],
    ['a name of blanks only', { projectName: '  　 ' }, ['请输入项目名称']],
    ['a cleared amount', { contractAmount: null }, ['请输入合同金额']],
    ['no status', { status: '' }, ['请选择项目状态']],
    ['nothing at all', { customerId: undefined, projectName: '', contractAmount: null }, ['请选择关联客户', '请输入项目名称', '请输入合同金额']],
  ])('refuses %s', async (_name, change, messages) => {
    expect(await refusals(projectRules, { ...valid, ...change })).toEqual(messages)
  })

  it('validates name and amount on leaving the field, customer and status on change', () => {
    expect(projectRules.projectName[0].trigger).toBe('blur')
    expect(projectRules.contractAmount[0].trigger).toBe('blur')
    expect(projectRules.customerId[0].trigger).toBe('change')
    expect(projectRules.status[0].trigger).toBe('change')
  })

  it('starts a new project as a number amount of 0 in the first state', () => {
    expect(blankProject()).toEqual({
      id: 0, customerId: undefined, projectName: '', contractNo: '', contractAmount: 0, signDate: '', status: '洽谈中', remark: '',
    })
  })

  it('edits a copy of every field, with missing texts as empty text', () => {
    const loaded = { id: 7, customerId: 2, projectName: '旧城改造', contractNo: null, contractAmount: 5000, signDate: null,
      status: '执行中', remark: null, ownerUserId: 4, isDelete: 1, paidAmount: 100 }
    const form = projectToEdit(loaded)
    expect(form).toMatchObject({ id: 7, customerId: 2, contractNo: '', signDate: '', remark: '', contractAmount: 5000, ownerUserId: 4 })
    form.projectName = '改了'
    expect(loaded.projectName).toBe('旧城改造')
  })

  it('sends a cleared signing date as no date, the amount as the number it is', () => {
    const form = { ...blankProject(), customerId: 3, projectName: '甲', contractAmount: 1200.5, signDate: null }
    expect(projectPayload(form)).toEqual({ ...form, signDate: '' })
    expect(projectPayload({ ...form, signDate: '2026-01-02' }).signDate).toBe('2026-01-02')
  })

  it('offers the project\'s own customer when it is not among the first customers', () => {
    const customers = [{ id: 1, name: '甲' }]
    expect(customerOptions(customers, { customerId: 1, customerName: '甲' })).toBe(customers)
    expect(customerOptions(customers, { customerId: 9, customerName: '远方客户' })).toEqual([{ id: 9, name: '远方客户' }, ...customers])
    expect(customerOptions(customers, null)).toBe(customers)
    expect(customerOptions(undefined, null)).toEqual([])
  })
})

describe('removal wording', () => {
  it('an administrator deletes for good, anyone else voids', () => {
    expect(removalWording(true)).toMatchObject({ action: '删除', title: '确认删除', done: '项目已删除' })
    expect(removalWording(true).message).toContain('永久清除')
    expect(removalWording(false)).toMatchObject({ action: '作废', title: '确认作废', done: '项目已作废' })
    expect(removalWording(false).message).toContain('数据保留')
  })
})

// The rules and payloads of the shared customer and project dialogs, checked with the validator the
// kit's form runs.
import { describe, expect, it } from 'vitest'
import { customerRules, emptyCustomerForm } from './customerForm.js'
import { emptyProjectForm, projectPayload, projectRules } from './projectForm.js'
import { ruleMessages as messages } from '../../test/ruleMessages.js'

describe('customer form', () => {
  it('starts as a new 潜在客户 of level C', () => {
    expect(emptyCustomerForm()).toMatchObject({ id: 0, name: '', type: '潜在客户', level: 'C' })
  })

  it.each([
    [{ name: '' }, { name: '请输入客户名称' }],
    [{ name: '  \u3000 ' }, { name: '请输入客户名称' }],
    [{ name: '华东建设', type: '' }, { type: '请选择客户类型' }],
    [{ name: '华东建设', level: '' }, { level: '请选择客户等级' }],
    [{ name: '华东建设' }, {}],
  ])('%j gives %j', async (change, expected) => {
    expect(await messages(customerRules, { ...emptyCustomerForm(), ...change })).toEqual(expected)
  })
})

describe('project form', () => {
  it('for a customer starts with its id and name, 0 and 洽谈中', () => {
    expect(emptyProjectForm({ id: 7, name: '华东建设' })).toEqual({
      customerId: 7,
      customerName: '华东建设',
      projectName: '',
      contractNo: '',
      contractAmount: 0,
      signDate: '',
      status: '洽谈中',
      remark: '',
    })
  })

  it.each([
    [{}, false, { projectName: '请输入项目名称' }],
    [{ projectName: '一期', contractAmount: null }, false, { contractAmount: '请输入合同金额' }],
    [{ projectName: '一期', contractAmount: 0 }, false, {}],
    [{ projectName: '一期', status: '' }, false, { status: '请选择项目状态' }],
    [{ projectName: '一期', customerId: 0 }, true, { customerId: '请选择关联客户' }],
    [{ projectName: '一期', customerId: 3 }, true, {}],
  ])('%j (picking a customer: %s) gives %j', async (change, pickCustomer, expected) => {
    const form = { ...emptyProjectForm({ id: 3, name: '华东建设' }), ...change }
    expect(await messages(projectRules({ pickCustomer }), form)).toEqual(expected)
  })

  it('sends a cleared date as empty text and the amount as a number', () => {
    const payload = projectPayload({ ...emptyProjectForm({ id: 3 }), signDate: null, contractAmount: 1234.5 })
    expect(payload.signDate).toBe('')
    expect(payload.contractAmount).toBe(1234.5)
    expect(projectPayload({ ...emptyProjectForm(), signDate: '2026-03-01' }).signDate).toBe('2026-03-01')
  })
})

// The rules and payloads of the customer-side dialogs, checked with the validator the kit's form runs.
import { describe, expect, it } from 'vitest'
import Schema from 'async-validator'
import { customerRules, emptyCustomerForm } from './customerForm.js'
import { emptyProjectForm, projectPayload, projectRules } from '@/components/projectForm.js'
import {
  emptyFollowForm,
  emptyQuoteForm,
  followPayload,
  followRules,
  quotePayload,
  quoteRules,
} from '../customer-detail/journalForms.js'

// The validator reports each failure on the console as well; the messages are what is tested.
Schema.warning = () => {}

/** The messages the rules give for the values, field by field ({} when all pass). */
async function messages(rules, values) {
  try {
    await new Schema(rules).validate(values, { first: false })
    return {}
  } catch ({ errors }) {
    return Object.fromEntries(errors.map((error) => [error.field, error.message]))
  }
}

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

describe('follow-up and quotation forms', () => {
  it.each([
    [followRules, { ...emptyFollowForm(4), content: ' ' }, { content: '请输入沟通内容' }],
    [followRules, { ...emptyFollowForm(4), followType: '' , content: '电话沟通' }, { followType: '请选择跟进方式' }],
    [followRules, { ...emptyFollowForm(4), content: '约了下周上门' }, {}],
    [quoteRules, emptyQuoteForm(4), { quoteName: '请输入报价名称' }],
    [quoteRules, { ...emptyQuoteForm(4), quoteName: '一期报价', quoteAmount: null }, { quoteAmount: '请输入报价金额' }],
    [quoteRules, { ...emptyQuoteForm(4), quoteName: '一期报价' }, {}],
  ])('rules %#', async (rules, form, expected) => {
    expect(await messages(rules, form)).toEqual(expected)
  })

  it('send exactly the keys the service reads, dates never null', () => {
    expect(followPayload({ ...emptyFollowForm(4), content: '回访', nextVisitTime: null })).toEqual({
      customerId: 4,
      followType: '电话',
      content: '回访',
      nextVisitTime: '',
      attachmentPath: '',
    })
    expect(quotePayload({ ...emptyQuoteForm(4), quoteName: '报价', quoteAmount: 12345.6, quoteDate: null })).toEqual({
      customerId: 4,
      quoteName: '报价',
      quoteAmount: 12345.6,
      quoteDate: '',
      version: 'V1',
      filePath: '',
    })
  })
})

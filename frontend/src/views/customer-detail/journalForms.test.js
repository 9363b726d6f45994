// The rules and payloads of the follow-up and quotation dialogs, checked with the validator the
// kit's form runs.
import { describe, expect, it } from 'vitest'
import {
  emptyFollowForm,
  emptyQuoteForm,
  followPayload,
  followRules,
  quotePayload,
  quoteRules,
} from './journalForms.js'
import { ruleMessages as messages } from '../../../test/ruleMessages.js'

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

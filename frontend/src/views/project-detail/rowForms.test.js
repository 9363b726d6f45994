import { describe, expect, it } from 'vitest'
import { blankLog, blankPlan, blankRecord, logRules, planRules, recordRules } from './rowForms.js'
import { ruleMessages } from '../../../test/ruleMessages.js'

const refusals = async (rules, form) => Object.values(await ruleMessages(rules, form))

describe('rows added to a project', () => {
  it.each([
    ['a fresh plan', planRules, blankPlan(5), ['请选择计划回款日期', '请输入计划回款金额']],
    ['a plan with date and amount', planRules, { ...blankPlan(5), planDate: '2026-03-01', planAmount: 0.01 }, []],
    ['a fresh payment', recordRules, blankRecord(5), ['请选择实际回款日期', '请输入实际回款金额']],
    ['a payment without remark', recordRules, { ...blankRecord(5), realDate: '2026-03-01', realAmount: 800 }, []],
    ['a fresh note', logRules, blankLog(5), ['请输入记录内容']],
    ['a note of blanks only', logRules, { ...blankLog(5), content: ' 　\n' }, ['请输入记录内容']],
    ['a note', logRules, { ...blankLog(5), content: '完成水电验收' }, []],
  ])('%s', async (_name, rules, form, messages) => {
    expect(await refusals(rules, form)).toEqual(messages)
  })

  it('binds each fresh form to its project and starts amounts empty, not as text', () => {
    expect(blankPlan(5)).toEqual({ projectId: 5, planDate: '', planAmount: null })
    expect(blankRecord(5)).toEqual({ projectId: 5, realDate: '', realAmount: null, remark: '' })
    expect(blankLog(5)).toEqual({ projectId: 5, content: '', attachmentPath: '' })
  })

  it('checks dates when they change and amounts and notes on leaving the field', () => {
    expect(planRules.planDate[0].trigger).toBe('change')
    expect(recordRules.realDate[0].trigger).toBe('change')
    expect(planRules.planAmount[0].trigger).toBe('blur')
    expect(recordRules.realAmount[0].trigger).toBe('blur')
    expect(logRules.content[0].trigger).toBe('blur')
  })
})

import { describe, expect, it } from 'vitest'
import { paidInFull, paymentStateTag, reminderEntries } from './reminderEntries.js'

const visit = (n, ownerName = '李娜') => ({
  customerId: n,
  customerName: `客户${n}`,
  contactName: '王强',
  nextVisitTime: `2025-03-0${n % 10}`,
  ownerName,
})
const payment = (n, overdue) => ({
  projectId: n,
  projectName: `项目${n}`,
  customerName: `客户${n}`,
  planDate: '2025-03-01',
  planAmount: 1234.5,
  dueAmount: 9,
  overdue,
})

describe('reminder entries', () => {
  it('writes a visit line with its owner, or a dash when the owner is gone', () => {
    expect(reminderEntries([visit(1), visit(2, '')], [])).toEqual([
      { kind: 'warning', tag: '回访', text: '客户「客户1」应于 2025-03-01 回访，负责人：李娜' },
      { kind: 'warning', tag: '回访', text: '客户「客户2」应于 2025-03-02 回访，负责人：—' },
    ])
  })

  it.each([
    [true, '逾期'],
    [false, '待回款'],
  ])('writes a payment line (overdue %s) in the danger colour with the tag %s', (overdue, tag) => {
    expect(reminderEntries([], [payment(7, overdue)])).toEqual([
      { kind: 'danger', tag, text: '项目「项目7」（客户7）计划回款日期 2025-03-01，金额 ¥1,234.5' },
    ])
  })

  it.each([
    [8, 3, 5, 3],
    [0, 9, 0, 5],
    [2, 0, 2, 0],
    [0, 0, 0, 0],
  ])('with %i visits and %i payments lists %i visit lines, then %i payment lines', (v, p, vLines, pLines) => {
    const visits = Array.from({ length: v }, (_, i) => visit(i + 1))
    const payments = Array.from({ length: p }, (_, i) => payment(i + 1, i % 2 === 0))
    const entries = reminderEntries(visits, payments)
    expect(entries.map((entry) => entry.kind)).toEqual([
      ...Array(vLines).fill('warning'),
      ...Array(pLines).fill('danger'),
    ])
    // The first ones, in the service's order.
    const named = (names) => names.map((name) => expect.stringContaining(`「${name}」`))
    expect(entries.slice(0, vLines).map((e) => e.text)).toEqual(named(visits.slice(0, vLines).map((x) => x.customerName)))
    expect(entries.slice(vLines).map((e) => e.text)).toEqual(named(payments.slice(0, pLines).map((x) => x.projectName)))
  })

  it('treats missing lists as empty', () => {
    expect(reminderEntries(undefined, undefined)).toEqual([])
  })

  it('tags an overdue table row amber and a merely due one blue', () => {
    expect(paymentStateTag({ overdue: true })).toEqual({ type: 'warning', text: '逾期' })
    expect(paymentStateTag({ overdue: false })).toEqual({ type: 'primary', text: '待回款' })
  })

  it.each([
    // dueAmount, overdue, tag
    [0, true, { type: 'info', text: '已结清' }],
    [0, false, { type: 'info', text: '已结清' }],
    [0.004, true, { type: 'info', text: '已结清' }],
    [0.005, true, { type: 'warning', text: '逾期' }],
    [0.01, true, { type: 'warning', text: '逾期' }],
    [0.01, false, { type: 'primary', text: '待回款' }],
    [999999999.99, true, { type: 'warning', text: '逾期' }],
    [undefined, true, { type: 'warning', text: '逾期' }],
    ['x', false, { type: 'primary', text: '待回款' }],
  ])('a row owing %s (overdue %s) is tagged %o', (dueAmount, overdue, tag) => {
    expect(paymentStateTag({ dueAmount, overdue })).toEqual(tag)
    expect(paidInFull({ dueAmount })).toBe(tag.text === '已结清')
  })

  it('writes the line of a paid-in-full project in the neutral colour with "已结清"', () => {
    expect(reminderEntries([], [{ ...payment(3, true), dueAmount: 0 }])).toEqual([
      { kind: 'info', tag: '已结清', text: '项目「项目3」（客户3）计划回款日期 2025-03-01，金额 ¥1,234.5' },
    ])
  })
})

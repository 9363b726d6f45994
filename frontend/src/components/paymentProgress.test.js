import { describe, expect, it } from 'vitest'
import { nothingOwed, paymentProgress } from './paymentProgress.js'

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
})

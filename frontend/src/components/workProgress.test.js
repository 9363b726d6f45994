import { describe, expect, it } from 'vitest'
import { figureText, percentOf, phaseText } from './workProgress.js'

describe('progress figures', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [0, 200000, 0],
    [1999, 200000, 0],
    [2000, 200000, 1],
    [199999, 200000, 99],
    [200000, 200000, 100],
    [300, 200, 100],
    [-4, 10, 0],
  ])('%d of %d is %d%%', (done, total, percent) => {
    expect(percentOf(done, total)).toBe(percent)
  })

  it.each([
    ['rows', 12345, 200000, '12,345 / 200,000 行'],
    ['rows', 0, 0, ''],
    ['bytes', 1024 * 1024 * 12.34, 1024 * 1024 * 512, '12.3 / 512.0 MB'],
    ['bytes', 0, 1024 * 1024 * 1024 * 3, '0.0 / 3072.0 MB'],
    ['steps', 0, 4, '第 1 / 4 步'],
    ['steps', 3, 4, '第 4 / 4 步'],
    ['steps', 4, 4, '第 4 / 4 步'],
  ])('%s %d of %d reads %s', (unit, done, total, text) => {
    expect(figureText(unit, done, total)).toBe(text)
  })

  it('names every phase the back end reports, and a strange one plainly', () => {
    for (const phase of ['rows', 'save', 'read', 'write', 'snapshot', 'database', 'attachments', 'authenticate',
      'extract', 'check', 'swap', 'copy']) {
      expect(phaseText(phase)).not.toBe('正在处理')
    }
    expect(phaseText('other')).toBe('正在处理')
  })
})

import { describe, expect, it } from 'vitest'
import { PICKER_PAGE_SIZE, pickerOptions, pickerQuery } from './customerPicking.js'

describe('what a customer picker offers', () => {
  it('asks the customer list for a small first page of the trimmed text', () => {
    expect(pickerQuery('  华东 ')).toEqual({ keyword: '华东', type: '', level: '', page: 1, pageSize: PICKER_PAGE_SIZE })
    expect(pickerQuery(undefined).keyword).toBe('')
    expect(PICKER_PAGE_SIZE).toBeLessThanOrEqual(50)
  })

  it.each([
    ['chosen among the results', [{ id: 1, name: '甲' }], { id: 1, name: '甲' }, [{ id: 1, name: '甲' }]],
    ['chosen beyond the results', [{ id: 1, name: '甲' }], { id: 9, name: '远方客户' }, [{ id: 9, name: '远方客户' }, { id: 1, name: '甲' }]],
    ['chosen without a name yet', [], { id: 150000, name: '' }, [{ id: 150000, name: '#150000' }]],
    ['none chosen', [{ id: 1, name: '甲' }], null, [{ id: 1, name: '甲' }]],
    ['no results, none chosen', undefined, null, []],
  ])('%s', (_what, found, chosen, expected) => {
    expect(pickerOptions(found, chosen)).toEqual(expected)
  })
})

import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { h, ref } from 'vue'
import { ElTable, ElTableColumn } from 'element-plus'
import MoneyColumn from './MoneyColumn.vue'
import MoneyInput from './MoneyInput.vue'
import { moneyColumnWidth } from './moneyColumn.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

const rows = [
  { id: 1, name: '华东区域城市更新示范片区综合管廊', contractAmount: 999999999.99, dueAmount: 0 },
  { id: 2, name: '滨江花园', contractAmount: 1234.5, dueAmount: 1234.5 },
]

async function table(props = {}, columnProps = {}) {
  wrapper = mount(
    () =>
      h(ElTable, { data: rows, ...props }, () => [
        h(ElTableColumn, { label: '项目名称', prop: 'name', minWidth: 100 }),
        h(MoneyColumn, { label: '合同金额', prop: 'contractAmount', ...columnProps }),
        h(MoneyColumn, { label: '欠款', prop: 'dueAmount', muted: (row) => row.dueAmount === 0 }),
      ]),
    { attachTo: document.body },
  )
  await flushPromises()
  return wrapper
}
const bodyCells = (column) =>
  [...document.querySelectorAll('.el-table__body-wrapper tbody tr')].map((row) => row.querySelectorAll('td')[column])

describe('money column', () => {
  it('draws each amount with its sign, in its place among the columns, right-aligned in tabular digits', async () => {
    await table()
    const headers = [...document.querySelectorAll('.el-table__header th')].map((th) => th.textContent.trim())
    expect(headers).toEqual(['项目名称', '合同金额', '欠款'])
    expect(bodyCells(1).map((td) => td.textContent.trim())).toEqual(['¥999,999,999.99', '¥1,234.5'])
    for (const td of bodyCells(1)) {
      expect(td.classList).toContain('money-cell')
      expect(td.classList).toContain('is-right')
      expect(td.querySelector('.money')).not.toBeNull()
    }
  })

  it('mutes the amounts of the rows it is told to', async () => {
    await table()
    expect(bodyCells(2).map((td) => td.querySelector('.money').classList.contains('text-muted'))).toEqual([true, false])
  })

  it.each([
    ['a table of the default size', false, 134],
    ['a small table', true, 124],
  ])('is as wide as the largest amount needs in %s', async (_, small, width) => {
    expect(moneyColumnWidth(small)).toBe(width)
    await table({}, { small })
    const col = document.querySelectorAll('.el-table__body colgroup col')[1]
    expect(col.getAttribute('width')).toBe(String(width))
  })

  it('passes the kit\'s column options on, such as sorting', async () => {
    await table({}, { sortable: 'custom' })
    expect(document.querySelectorAll('.el-table__header th')[1].querySelector('.caret-wrapper')).not.toBeNull()
  })
})

describe('money input', () => {
  async function input(props = {}) {
    const amount = ref(undefined)
    wrapper = mount(
      () => h(MoneyInput, { modelValue: amount.value, 'onUpdate:modelValue': (value) => (amount.value = value), ...props }),
      { attachTo: document.body },
    )
    await flushPromises()
    const field = wrapper.find('input')
    const type = async (text) => {
      await field.setValue(text)
      await field.trigger('change')
      await field.trigger('blur')
      await flushPromises()
    }
    return { field, amount, type }
  }

  it('has no spin buttons, aligns right and shows 0.00 while empty', async () => {
    const { field } = await input()
    expect(wrapper.find('.el-input-number__increase').exists()).toBe(false)
    expect(wrapper.find('.el-input-number__decrease').exists()).toBe(false)
    expect(wrapper.find('.el-input-number').classes()).toEqual(expect.arrayContaining(['money-input', 'is-right']))
    expect(field.attributes('placeholder')).toBe('0.00')
  })

  it.each([
    ['2500.5', 2500.5],
    ['1234567890123', 999999999.99],
    ['999999999.99', 999999999.99],
    ['-5', 0],
  ])('typing %s gives %d', async (typed, value) => {
    const { amount, type } = await input()
    await type(typed)
    expect(amount.value).toBe(value)
  })

  it('holds an amount at its least', async () => {
    const { amount, type } = await input({ min: 0.01 })
    await type('0')
    expect(amount.value).toBe(0.01)
  })
})

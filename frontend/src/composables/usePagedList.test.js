import { describe, expect, it, vi } from 'vitest'
import { usePagedList } from './usePagedList.js'
import { listCustomers } from '@/api/customer.js'
import { listProjects } from '@/api/project.js'
import { installFakeService } from '../../test/fakeService.js'

const customer = (id, name) => ({ id, name, type: '潜在客户', level: 'C' })
const pageResult = (list, total = list.length, page = 1, totalPage = Math.ceil(total / 20)) => ({
  list,
  total,
  page,
  pageSize: 20,
  totalPage,
})

const customerFilters = { keyword: '', type: '', level: '' }

/** The customer list over the fake bridge, so the whole way from list to operation is exercised. */
function customerList(onError = vi.fn()) {
  const service = installFakeService()
  const list = usePagedList(listCustomers, { filters: customerFilters, onError })
  return { service, list, onError }
}

describe('usePagedList', () => {
  it('sends the filters, the page and page size 20, then shows the answer', async () => {
    const { service, list } = customerList()
    const rows = [customer(2, '上海明远建设工程有限公司'), customer(1, '张三')]
    service.answer('ListCustomers', pageResult(rows, 42, 1, 3))
    list.filters.keyword = '明远'
    list.filters.level = 'A'

    const loaded = list.load()
    expect(list.loading.value).toBe(true)
    await loaded

    expect(service.callsOf('ListCustomers')).toEqual([[{ keyword: '明远', type: '', level: 'A', page: 1, pageSize: 20 }]])
    expect(list.rows.value).toEqual(rows)
    expect(list.total.value).toBe(42)
    expect(list.totalPage.value).toBe(3)
    expect(list.loading.value).toBe(false)
  })

  it('starts on page 1 with the given filters and no rows', () => {
    const { list } = customerList()
    expect(list.page.value).toBe(1)
    expect(list.pageSize.value).toBe(20)
    expect({ ...list.filters }).toEqual(customerFilters)
    expect([list.rows.value, list.total.value, list.totalPage.value, list.loading.value]).toEqual([[], 0, 0, false])
  })

  it('does not share its filters with the object it was given', () => {
    const { list } = customerList()
    list.filters.keyword = '李'
    expect(customerFilters.keyword).toBe('')
  })

  it('sends the filters as they were when the query started', async () => {
    const { service, list } = customerList()
    const pending = service.hold('ListCustomers')
    list.filters.type = '工程客户'
    const loaded = list.load()
    list.filters.type = '维保客户'
    pending[0].resolve(pageResult([]))
    await loaded
    expect(service.callsOf('ListCustomers')[0][0].type).toBe('工程客户')
  })

  it.each([
    ['nothing at all', undefined],
    ['an empty object', {}],
    ['a null list', { list: null, total: null, totalPage: null }],
  ])('reads %s as an empty list', async (_, answer) => {
    const { service, list } = customerList()
    service.answer('ListCustomers', pageResult([customer(1, '甲')], 1, 1, 1))
    await list.load()
    service.answer('ListCustomers', answer)
    await list.load()
    expect([list.rows.value, list.total.value, list.totalPage.value]).toEqual([[], 0, 0])
  })

  it('moves between pages and back to page 1 on a new search', async () => {
    const { service, list } = customerList()
    service.answer('ListCustomers', pageResult([customer(1, '甲')], 45, 1, 3))
    await list.goToPage(3)
    await list.previousPage()
    await list.nextPage()
    await list.search()
    await list.goToPage(0)
    expect(service.callsOf('ListCustomers').map(([query]) => query.page)).toEqual([3, 2, 3, 1, 1])
  })

  it('reloads the page it shows, after a change', async () => {
    const { service, list } = customerList()
    service.answer('ListCustomers', pageResult([customer(1, '甲')], 45, 2, 3))
    await list.goToPage(2)
    service.answer('ListCustomers', pageResult([customer(3, '丙')], 44, 2, 3))
    await list.reload()
    expect(service.callsOf('ListCustomers').map(([query]) => query.page)).toEqual([2, 2])
    expect(list.rows.value).toEqual([customer(3, '丙')])
  })

  it.each([
    // page, totalPage, back, forward, count
    [1, 0, false, false, 1],
    [1, 1, false, false, 1],
    [1, 3, false, true, 3],
    [2, 3, true, true, 3],
    [3, 3, true, false, 3],
    [4, 3, true, false, 3],
  ])('on page %i of %i: back %s, forward %s, shown as of %i', async (page, totalPage, back, forward, count) => {
    const { service, list } = customerList()
    service.answer('ListCustomers', pageResult([], totalPage * 20, page, totalPage))
    await list.goToPage(page)
    expect([list.canGoBack.value, list.canGoForward.value, list.pageCount.value]).toEqual([back, forward, count])
  })

  it('keeps the rows it shows when a query fails, and reports the failure', async () => {
    const { service, list, onError } = customerList()
    const rows = [customer(1, '甲')]
    service.answer('ListCustomers', pageResult(rows, 1, 1, 1))
    await list.load()
    service.fail('ListCustomers', '搜索关键字过长')
    await list.search()
    expect(list.rows.value).toEqual(rows)
    expect(list.total.value).toBe(1)
    expect(list.loading.value).toBe(false)
    expect(onError).toHaveBeenCalledTimes(1)
    expect(onError.mock.calls[0][0].message).toBe('搜索关键字过长')
  })

  it('shows a failure in an error toast unless told otherwise', async () => {
    installFakeService().fail('ListProjects', '尚未登录')
    const list = usePagedList(listProjects, { filters: { keyword: '', status: '', customerId: 0 } })
    await list.load()
    await vi.waitFor(() => expect(document.querySelector('.el-message--error')?.textContent).toContain('尚未登录'))
  })

  describe('with queries that overlap', () => {
    it('an earlier answer that arrives last does not overwrite the newer one', async () => {
      const { service, list } = customerList()
      const pending = service.hold('ListCustomers')
      list.filters.keyword = '张'
      const first = list.search()
      list.filters.keyword = '张三'
      const second = list.search()

      pending[1].resolve(pageResult([customer(1, '张三')]))
      await second
      expect(list.loading.value).toBe(false)
      pending[0].resolve(pageResult([customer(1, '张三'), customer(2, '张四')], 2))
      await first

      expect(list.rows.value).toEqual([customer(1, '张三')])
      expect(list.total.value).toBe(1)
      expect(list.loading.value).toBe(false)
    })

    it('stays loading until the newest query is over, even when an older one finishes first', async () => {
      const { service, list } = customerList()
      const pending = service.hold('ListCustomers')
      const first = list.load()
      const second = list.goToPage(2)
      pending[0].resolve(pageResult([customer(9, '旧')], 30, 1, 2))
      await first
      expect(list.loading.value).toBe(true)
      expect(list.rows.value).toEqual([])
      pending[1].resolve(pageResult([customer(5, '新')], 30, 2, 2))
      await second
      expect(list.loading.value).toBe(false)
      expect(list.rows.value).toEqual([customer(5, '新')])
    })

    it('an older query that fails after a newer one succeeded reports nothing', async () => {
      const { service, list, onError } = customerList()
      const pending = service.hold('ListCustomers')
      const first = list.load()
      const second = list.load()
      pending[1].resolve(pageResult([customer(1, '甲')]))
      await second
      pending[0].reject('查询客户列表失败: disk I/O error')
      await first
      expect(onError).not.toHaveBeenCalled()
      expect(list.rows.value).toEqual([customer(1, '甲')])
    })
  })
})

import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { ref } from 'vue'
import { ElMessage } from 'element-plus'
import { useCustomerDetail } from './useCustomerDetail.js'
import { installFakeService } from '../../../test/fakeService.js'

const detailOf = (id) => ({
  customer: { id, name: `客户${id}` },
  follows: [{ id: 1, customerId: id }],
  quotes: [],
  projects: [{ id: 7, customerId: id }],
})

const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)

afterEach(() => {
  ElMessage.closeAll()
  document.body.innerHTML = ''
})

describe('useCustomerDetail', () => {
  it('reads the customer at once, and damaged lists as empty', async () => {
    const service = installFakeService()
    service.answer('GetCustomerDetail', { customer: { id: 12 }, follows: null, projects: {} })
    const detail = useCustomerDetail(ref(12))
    expect(detail.loading.value).toBe(true)
    await flushPromises()
    expect(service.callsOf('GetCustomerDetail')).toEqual([[12]])
    expect(detail.customer.value).toEqual({ id: 12 })
    expect([detail.follows.value, detail.quotes.value, detail.projects.value]).toEqual([[], [], []])
    expect(detail.loading.value).toBe(false)
  })

  it('another id empties the screen at once and shows only that customer, however late the first answer', async () => {
    const service = installFakeService()
    const pending = service.hold('GetCustomerDetail')
    const id = ref(12)
    const detail = useCustomerDetail(id)
    pending[0].resolve(detailOf(12))
    await flushPromises()
    expect(detail.customer.value.name).toBe('客户12')

    detail.load()
    id.value = 13
    await flushPromises()
    expect(detail.customer.value).toBeNull()
    expect(detail.follows.value).toEqual([])
    expect(service.callsOf('GetCustomerDetail')).toEqual([[12], [12], [13]])

    pending[2].resolve(detailOf(13))
    await flushPromises()
    pending[1].resolve(detailOf(12))
    await flushPromises()
    expect(detail.customer.value.name).toBe('客户13')
    expect(detail.projects.value).toEqual([{ id: 7, customerId: 13 }])
    expect(detail.loading.value).toBe(false)
  })

  it('a failed reload is shown and keeps what is on screen', async () => {
    const service = installFakeService()
    service.answer('GetCustomerDetail', detailOf(12))
    const detail = useCustomerDetail(() => 12)
    await flushPromises()
    service.fail('GetCustomerDetail', '没有操作权限')
    await detail.load()
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
    expect(detail.customer.value.name).toBe('客户12')
    expect(detail.loading.value).toBe(false)
  })
})

// The customers offered by the project screens' customer pickers: the first page of the customer
// list at its largest size. The pickers are a convenience, so a failure leaves them empty quietly.
import { shallowRef } from 'vue'
import { listCustomers } from '@/api/customer.js'
import { asList } from '@/utils/asList.js'

export const CUSTOMER_CHOICES_QUERY = Object.freeze({ keyword: '', type: '', level: '', page: 1, pageSize: 200 })

export function useCustomerChoices() {
  const customers = shallowRef([])

  async function load() {
    try {
      const result = await listCustomers({ ...CUSTOMER_CHOICES_QUERY })
      customers.value = asList(result?.list)
    } catch {
      customers.value = []
    }
  }

  return { customers, load }
}

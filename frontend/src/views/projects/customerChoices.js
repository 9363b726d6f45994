// The customers offered by the project screens' customer pickers: the first page of the customer
// list at its largest size. The pickers are a convenience, so a failure leaves them empty quietly.
import { listCustomers } from '@/api/customer.js'

export const CUSTOMER_CHOICES_QUERY = Object.freeze({ keyword: '', type: '', level: '', page: 1, pageSize: 200 })

export async function loadCustomerChoices() {
  try {
    const result = await listCustomers({ ...CUSTOMER_CHOICES_QUERY })
    return Array.isArray(result?.list) ? result.list : []
  } catch {
    return []
  }
}

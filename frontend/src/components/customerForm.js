// The customer dialog's form (create on the list, edit on the detail): initial values and rules.
import { DEFAULT_CUSTOMER_LEVEL, DEFAULT_CUSTOMER_TYPE } from '@/constants/options.js'

export function emptyCustomerForm() {
  return {
    id: 0,
    name: '',
    type: DEFAULT_CUSTOMER_TYPE,
    contactName: '',
    phone: '',
    address: '',
    source: '',
    tags: '',
    level: DEFAULT_CUSTOMER_LEVEL,
    remark: '',
  }
}

// "whitespace" makes a name of blanks count as empty, as the service counts it.
export const customerRules = Object.freeze({
  name: [{ required: true, whitespace: true, message: '请输入客户名称', trigger: 'blur' }],
  type: [{ required: true, message: '请选择客户类型', trigger: 'change' }],
  level: [{ required: true, message: '请选择客户等级', trigger: 'change' }],
})

/** The input limits, the same as the service's, so its length messages are never reached by typing. */
export const CUSTOMER_LIMITS = Object.freeze({
  name: 100,
  contactName: 50,
  phone: 30,
  address: 200,
  source: 50,
  tags: 100,
  remark: 500,
})

// The project dialog's form: its initial values, its rules and what a save sends.
import { DEFAULT_PROJECT_STATE } from '@/constants/options.js'

/** A fresh form for a new project of the given customer (or none yet). */
export function emptyProjectForm(customer = {}) {
  return {
    customerId: customer.id ?? 0,
    customerName: customer.name ?? '',
    projectName: '',
    contractNo: '',
    contractAmount: 0,
    signDate: '',
    status: DEFAULT_PROJECT_STATE,
    remark: '',
  }
}

/** The form's rules; the customer is asked for only where the user picks one. */
export function projectRules({ pickCustomer = false } = {}) {
  const rules = {
    projectName: [{ required: true, whitespace: true, message: '请输入项目名称', trigger: 'blur' }],
    contractAmount: [{ required: true, type: 'number', message: '请输入合同金额', trigger: 'blur' }],
    status: [{ required: true, message: '请选择项目状态', trigger: 'change' }],
  }
  if (pickCustomer) {
    rules.customerId = [{ required: true, type: 'number', min: 1, message: '请选择关联客户', trigger: 'change' }]
  }
  return rules
}

/**
 * What SaveProject gets: a copy of the form. A cleared date picker holds null, which the service's
 * text field would refuse, so it goes as the empty text; the amount stays a number.
 */
export function projectPayload(form) {
  return {
    ...form,
    signDate: form.signDate ?? '',
    contractAmount: Number(form.contractAmount),
  }
}

// The project a user creates or edits: the fields of a fresh form, the copy of a loaded project to
// edit, and the rules checked before the form is sent.
import { DEFAULT_PROJECT_STATE } from '@/constants/options.js'

/** The create dialog's fields; the amount is a number, 0 until the user types one. */
export const blankProject = () => ({
  id: 0,
  customerId: undefined,
  projectName: '',
  contractNo: '',
  contractAmount: 0,
  signDate: '',
  status: DEFAULT_PROJECT_STATE,
  remark: '',
})

/** Every field of the loaded project, so the save writes back what was not touched as it was. */
export function projectToEdit(project) {
  const form = { ...blankProject(), ...project }
  // Texts the service left empty may come as null; the boxes and the save want text.
  for (const key of ['projectName', 'contractNo', 'signDate', 'remark']) form[key] ??= ''
  form.contractAmount = Number(form.contractAmount) || 0
  form.status ||= DEFAULT_PROJECT_STATE
  return form
}

/**
 * The picker's options, with the project's own customer added when it is not among them (the
 * pickers hold only the first customers), so the picker shows its name rather than a bare id.
 */
export function customerOptions(customers, project) {
  const list = Array.isArray(customers) ? customers : []
  const id = project?.customerId
  if (!id || list.some((customer) => customer.id === id)) return list
  return [{ id, name: project.customerName || `#${id}` }, ...list]
}

// Ids and amounts are numbers: without the type the checker would take them for text and refuse them.
export const projectRules = Object.freeze({
  customerId: [{ required: true, type: 'number', message: '请选择关联客户', trigger: 'change' }],
  // A name of blanks only is empty once the service trims it.
  projectName: [{ required: true, whitespace: true, message: '请输入项目名称', trigger: 'blur' }],
  contractAmount: [{ required: true, type: 'number', message: '请输入合同金额', trigger: 'blur' }],
  status: [{ required: true, message: '请选择项目状态', trigger: 'change' }],
})

/** What the save sends: a copy of the form; a cleared date picker holds null, which goes as no date. */
export const projectPayload = (form) => ({ ...form, signDate: form.signDate ?? '' })

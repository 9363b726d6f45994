// The three rows a user adds to a project: a fresh form for each dialog and the rules that are
// checked before anything is sent. Amounts stay numbers (the number box hands back a number or
// null), and start empty so that the required rule is what makes the user give one.

/** A planned instalment. */
export const blankPlan = (projectId) => ({ projectId, planDate: '', planAmount: null })

/** Money that came in. */
export const blankRecord = (projectId) => ({ projectId, realDate: '', realAmount: null, remark: '' })

/** A progress note; the attachment is the path of a file the user picked, kept as text. */
export const blankLog = (projectId) => ({ projectId, content: '', attachmentPath: '' })

const required = (message, trigger) => ({ required: true, message, trigger })

/** A note of blanks only is no note: the service refuses it, so the form does too. */
const notBlank = (message) => ({
  validator: (_rule, value, callback) =>
    String(value ?? '').trim() === '' ? callback(new Error(message)) : callback(),
  trigger: 'blur',
})

export const planRules = Object.freeze({
  planDate: [required('请选择计划回款日期', 'change')],
  planAmount: [required('请输入计划回款金额', 'blur')],
})

export const recordRules = Object.freeze({
  realDate: [required('请选择实际回款日期', 'change')],
  realAmount: [required('请输入实际回款金额', 'blur')],
})

export const logRules = Object.freeze({
  content: [required('请输入记录内容', 'blur'), notBlank('请输入记录内容')],
})

/** The smallest amount the number boxes let through: one cent. */
export const MIN_AMOUNT = 0.01

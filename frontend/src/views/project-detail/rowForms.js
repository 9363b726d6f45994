// The three rows a user adds to a project: a fresh form for each dialog and the rules that are
// checked before anything is sent. Amounts stay numbers (the number box hands back a number or
// null), and start empty so that the required rule is what makes the user give one.

/** A planned instalment. */
export const blankPlan = (projectId) => ({ projectId, planDate: '', planAmount: null })

/** Money that came in. */
export const blankRecord = (projectId) => ({ projectId, realDate: '', realAmount: null, remark: '' })

/** A progress note; the attachment is the path of a file the user picked, kept as text. */
export const blankLog = (projectId) => ({ projectId, content: '', attachmentPath: '' })

// Without a type the checker takes every value for text and refuses a number as the wrong type.
const requiredDate = (message) => ({ required: true, type: 'string', message, trigger: 'change' })
const requiredAmount = (message) => ({ required: true, type: 'number', message, trigger: 'blur' })

export const planRules = Object.freeze({
  planDate: [requiredDate('请选择计划回款日期')],
  planAmount: [requiredAmount('请输入计划回款金额')],
})

export const recordRules = Object.freeze({
  realDate: [requiredDate('请选择实际回款日期')],
  realAmount: [requiredAmount('请输入实际回款金额')],
})

export const logRules = Object.freeze({
  // A note of blanks only is no note: the service refuses it once trimmed, so the form does too.
  content: [{ required: true, whitespace: true, message: '请输入记录内容', trigger: 'blur' }],
})

/** The smallest amount the number boxes let through: one cent. */
export const MIN_AMOUNT = 0.01

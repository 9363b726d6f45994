// The follow-up and quotation dialogs' forms: initial values, rules and what a save sends.
import { DEFAULT_FOLLOW_TYPE } from '@/constants/options.js'

export function emptyFollowForm(customerId) {
  return { customerId, followType: DEFAULT_FOLLOW_TYPE, content: '', nextVisitTime: '', attachmentPath: '' }
}

export function emptyQuoteForm(customerId) {
  return { customerId, quoteName: '', quoteAmount: 0, quoteDate: '', version: 'V1', filePath: '' }
}

export const followRules = Object.freeze({
  followType: [{ required: true, message: '请选择跟进方式', trigger: 'change' }],
  content: [{ required: true, whitespace: true, message: '请输入沟通内容', trigger: 'blur' }],
})

export const quoteRules = Object.freeze({
  quoteName: [{ required: true, whitespace: true, message: '请输入报价名称', trigger: 'blur' }],
  quoteAmount: [{ required: true, type: 'number', message: '请输入报价金额', trigger: 'blur' }],
})

// A cleared date picker holds null; the service's date fields take text, so it goes as ''.
const dateText = (value) => value ?? ''

/** Exactly the keys AddFollow reads. */
export function followPayload(form) {
  return {
    customerId: form.customerId,
    followType: form.followType,
    content: form.content,
    nextVisitTime: dateText(form.nextVisitTime),
    attachmentPath: form.attachmentPath ?? '',
  }
}

/** Exactly the keys AddQuote reads; the amount stays a number. */
export function quotePayload(form) {
  return {
    customerId: form.customerId,
    quoteName: form.quoteName,
    quoteAmount: Number(form.quoteAmount),
    quoteDate: dateText(form.quoteDate),
    version: form.version ?? '',
    filePath: form.filePath ?? '',
  }
}

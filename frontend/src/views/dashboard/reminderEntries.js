// The lines of the reminder dialog that greets the user on the home screen: the first few due
// visits, then the first few due instalments. The tables below it list them all.
import { yuan } from '@/utils/format.js'

export const REMINDER_VISIT_LINES = 5
export const REMINDER_PAYMENT_LINES = 5

const visitEntry = (visit) => ({
  kind: 'warning',
  tag: '回访',
  text: `客户「${visit.customerName}」应于 ${visit.nextVisitTime} 回访，负责人：${visit.ownerName || '—'}`,
})

/**
 * Nothing is owed on the payment's project any more, to the cent (half a cent of float noise is
 * nothing); an amount not given is taken as still owed.
 */
export function paidInFull(payment) {
  const cents = Math.round(Number(payment?.dueAmount) * 100)
  return Number.isFinite(cents) && cents <= 0
}

const paymentEntry = (payment) => ({
  kind: paidInFull(payment) ? 'info' : 'danger',
  tag: paymentStateTag(payment).text,
  text:
    `项目「${payment.projectName}」（${payment.customerName}）计划回款日期 ${payment.planDate}` +
    `，金额 ${yuan(payment.planAmount)}`,
})

/** The dialog's entries, visits first; an empty list means the dialog stays closed. */
export function reminderEntries(visits = [], payments = []) {
  return [
    ...visits.slice(0, REMINDER_VISIT_LINES).map(visitEntry),
    ...payments.slice(0, REMINDER_PAYMENT_LINES).map(paymentEntry),
  ]
}

/**
 * The small tag of a payment row in the table: grey once the project is paid in full (its date
 * passing is nothing to chase), else amber when overdue, blue while merely due.
 */
export function paymentStateTag(payment) {
  if (paidInFull(payment)) return { type: 'info', text: '已结清' }
  return payment.overdue ? { type: 'warning', text: '逾期' } : { type: 'primary', text: '待回款' }
}

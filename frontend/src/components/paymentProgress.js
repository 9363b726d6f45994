// How far a project's contract has been paid, as the list and the detail draw it.
import { percentOf } from '@/utils/format.js'

export const FINISHED_STATE = '已完工'

/**
 * The bar of a project: the paid share of the contract in whole per cent (0 when the contract is 0,
 * never above 100 when more came in than was agreed), drawn green once the work is finished.
 */
export function paymentProgress(project) {
  return {
    percent: percentOf(project?.contractAmount, project?.paidAmount),
    done: project?.status === FINISHED_STATE,
  }
}

/** Nothing is owed any more: the owed amount is shown faint rather than as money to chase. */
export const nothingOwed = (project) => !(Number(project?.dueAmount) > 0)

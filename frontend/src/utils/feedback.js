// Toasts and the confirmation box, the way every screen shows them. The kit renders both outside
// the page's component tree, where the locale of App.vue does not reach, so the button texts are
// given here; their style files are imported here once instead of by every screen.
import { ElMessage, ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'
import { errorText } from '@/api/call.js'

export const CONFIRM_TEXT = '确定'
export const CANCEL_TEXT = '取消'

// One toast at a time: a new one replaces whatever is still showing, so three quick failures
// leave the newest text on screen rather than a stack of three.
function toast(type, message) {
  ElMessage.closeAll()
  return ElMessage({ type, message })
}

export const showSuccess = (message) => toast('success', message)
export const showWarning = (message) => toast('warning', message)
export const showInfo = (message) => toast('info', message)

/**
 * Shows a failure: a text as it is, an Error by its message. `fallback` stands in when the failure
 * carries no text of its own.
 */
export function showError(reason, fallback) {
  const text = errorText(reason)
  return toast('error', fallback !== undefined && isEmptyReason(reason) ? fallback : text)
}

function isEmptyReason(reason) {
  if (reason === undefined || reason === null || reason === '') return true
  return reason instanceof Error && reason.message === ''
}

/**
 * Asks the user to confirm. Answers true on "确定", false when the box is cancelled or closed.
 * `type` is the kit's box kind (warning by default); `confirmText`/`cancelText` rename the buttons;
 * `danger` draws the confirming button in the danger colour, for what cannot be undone.
 */
export async function confirmAction(message, title, { type = 'warning', confirmText, cancelText, danger = false } = {}) {
  try {
    await ElMessageBox.confirm(message, title, {
      type,
      confirmButtonType: danger ? 'danger' : 'primary',
      confirmButtonText: confirmText ?? CONFIRM_TEXT,
      cancelButtonText: cancelText ?? CANCEL_TEXT,
    })
    return true
  } catch (action) {
    if (action === 'cancel' || action === 'close') return false
    throw action
  }
}

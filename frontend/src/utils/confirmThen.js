// Confirm, then act, then say so: how a screen deletes a row, switches an account on or off or
// restores a backup. A cancelled box calls nothing and shows nothing; a failure shows its text.
import { confirmAction, showError, showSuccess } from './feedback.js'

/**
 * Asks `message` under `title` (`box` as confirmAction's options); on "确定" runs `action()` and
 * shows `done` as a success toast. A failure of the box or of the action shows its text, or
 * `failText` when it carries none. Answers true once the action succeeded, false otherwise.
 */
export async function confirmThen({ message, title = '提示', box, action, done, failText = '操作失败' }) {
  try {
    if (!(await confirmAction(message, title, box))) return false
    await action()
  } catch (error) {
    showError(error, failText)
    return false
  }
  showSuccess(done)
  return true
}

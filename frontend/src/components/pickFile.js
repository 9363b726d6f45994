// The native open dialogs as the screens use them. Each answers the chosen path, or '' when the
// user cancelled or the dialog could not be shown (its text is then shown).
import { selectFile } from '@/api/dialog.js'
import { showError } from '@/utils/feedback.js'

export const ALL_FILES = Object.freeze([Object.freeze({ name: '所有文件 (*.*)', pattern: '*.*' })])
/** What a path field asks for where a file can only be described, not picked (the team server). */
export const TYPED_PATH_PLACEHOLDER = '可填写文件的存放位置（文件本身不会上传）'
export const PDF_FILES = Object.freeze([Object.freeze({ name: 'PDF 文件 (*.pdf)', pattern: '*.pdf' })])

/** Runs `dialog()`, a call of one of the native dialogs, with the failure shown. */
export async function pickPath(dialog) {
  try {
    return await dialog()
  } catch (error) {
    showError(error)
    return ''
  }
}

/** An existing file; `filters` are copied, so the dialog never holds the shared lists. */
export const pickFile = (title, filters) =>
  pickPath(() => selectFile({ title, filters: filters.map((filter) => ({ ...filter })) }))

// The native open-file dialog for a follow-up's or a quotation's file. Answers the chosen path, or
// '' when the user cancelled or the dialog failed (its text then shown).
import { selectFile } from '@/api/dialog.js'
import { showError } from '@/utils/feedback.js'

export const ALL_FILES = Object.freeze([{ name: '所有文件 (*.*)', pattern: '*.*' }])
export const PDF_FILES = Object.freeze([{ name: 'PDF 文件 (*.pdf)', pattern: '*.pdf' }])

export async function pickFile(title, filters) {
  try {
    return await selectFile({ title, filters: [...filters] })
  } catch (error) {
    showError(error)
    return ''
  }
}

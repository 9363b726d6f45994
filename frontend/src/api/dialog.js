// Native file dialogs and the clipboard, which the page cannot reach on its own. Every member of
// a dialog's options may be left out.
import { call } from './call.js'

/** @typedef {import('./types.js').DialogOptions} DialogOptions */

/**
 * Lets the user pick an existing file; answers its path, or '' when the choice was cancelled.
 * @param {Partial<DialogOptions>} [options]
 * @returns {Promise<string>}
 */
export async function selectFile(options) {
  const { title = '选择文件', defaultDir = '', defaultName = '', filters = [] } = options ?? {}
  return (await call('SelectFile', { title, defaultDir, defaultName, filters })) || ''
}

/**
 * Lets the user choose where to write a file; answers the path, or '' when cancelled.
 * @param {Partial<DialogOptions>} [options]
 * @returns {Promise<string>}
 */
export async function saveFile(options) {
  const { title = '保存文件', defaultDir = '', defaultName = '', filters = [] } = options ?? {}
  return (await call('SaveFile', { title, defaultDir, defaultName, filters })) || ''
}

/**
 * Lets the user pick a folder; answers its path, or '' when cancelled. Only the title and the
 * folder to start in are sent.
 * @param {Partial<DialogOptions>} [options]
 * @returns {Promise<string>}
 */
export async function selectDirectory(options) {
  const { title = '选择目录', defaultDir = '' } = options ?? {}
  return (await call('SelectDirectory', { title, defaultDir })) || ''
}

/**
 * Puts the text on the clipboard: through the program first, then through the web view's own
 * clipboard. Answers whether either took it; never fails.
 * @param {string} text
 * @returns {Promise<boolean>}
 */
export async function copyText(text) {
  try {
    await call('SetClipboard', text)
    return true
  } catch {
    try {
      await navigator.clipboard.writeText(text)
      return true
    } catch {
      return false
    }
  }
}

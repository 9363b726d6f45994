// Which Enter in a dialog's form saves it: one pressed in a one-line field. Enter keeps its own
// meaning in a text area (a new line), while an input method is composing (it takes the word), and
// in the kit's pickers (choosing from the open list or calendar).
const OWN_ENTER = '.el-select, .el-date-editor, .el-autocomplete, .el-cascader'

export function savesOnEnter(event) {
  if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return false
  if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false
  const field = event.target
  if (field?.tagName !== 'INPUT') return false
  if (['checkbox', 'radio', 'button', 'submit', 'file'].includes(field.type)) return false
  return field.closest(OWN_ENTER) === null
}

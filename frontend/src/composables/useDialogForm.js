// What the add dialogs share: a form reset each time the dialog opens, its rules checked before
// the call, one save at a time, the toast, and the caller told of the success.
import { nextTick, reactive, ref, watch } from 'vue'
import { showError, showSuccess } from '@/utils/feedback.js'

/**
 * `visible` is the dialog's shown flag (a ref the dialog's v-model drives); `blank()` the form it
 * opens with; `submit(form)` the call; `done` the success toast (a text, or a function giving it);
 * `onSaved` runs after a success; `saving` a busy flag shared with other forms, if there is one.
 */
export function useDialogForm(visible, { blank, submit, done, onSaved, saving = ref(false) }) {
  const form = reactive(blank())
  const formRef = ref()

  // Watched from the start: a dialog whose code is fetched on the first click is drawn already
  // open, and its own open event never comes.
  watch(
    visible,
    async (shown) => {
      if (!shown) return
      // Keys of the last opening that the new values lack (an edit's createTime after a create) go.
      for (const key of Object.keys(form)) delete form[key]
      Object.assign(form, blank())
      // Messages of a previous attempt belong to that attempt.
      await nextTick()
      formRef.value?.clearValidate()
    },
    { immediate: true },
  )

  async function save() {
    if (saving.value) return
    try {
      await formRef.value.validate()
    } catch {
      return // the failed rule shows its message under its field
    }
    saving.value = true
    try {
      await submit({ ...form })
      showSuccess(typeof done === 'function' ? done() : done)
      visible.value = false
      onSaved?.()
    } catch (error) {
      showError(error)
    } finally {
      saving.value = false
    }
  }

  return { form, formRef, saving, save }
}

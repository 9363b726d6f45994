// What the add dialogs share: a form reset each time the dialog opens, its rules checked before
// the call, one save at a time, the toast, and the caller told of the success.
import { nextTick, reactive, ref, watch } from 'vue'
import { showError, showSuccess } from '@/utils/feedback.js'

/**
 * `open` is the dialog's shown flag (a ref the dialog's v-model drives); `blank()` a fresh form;
 * `submit(form)` the call; `done` the success toast; `onSaved` runs after a success.
 */
export function useDialogForm(open, { blank, submit, done, onSaved }) {
  const form = reactive(blank())
  const formRef = ref()
  const saving = ref(false)

  // Watched from the start: a dialog whose code is fetched on the first click is drawn already
  // open, and its own open event never comes.
  watch(
    open,
    async (shown) => {
      if (!shown) return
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
      showSuccess(done)
      open.value = false
      onSaved?.()
    } catch (error) {
      showError(error)
    } finally {
      saving.value = false
    }
  }

  return { form, formRef, saving, save }
}

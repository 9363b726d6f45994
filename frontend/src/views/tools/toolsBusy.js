// The tools screen has one busy flag for its form buttons ("保存密码", "创建", "重置" and the import's
// "开始导入"): while one of them waits for the service, all of them show the busy mark, so no second
// account change starts beside the first. The screen provides the flag; every card takes it here.
import { inject, provide, ref } from 'vue'

const TOOLS_BUSY = Symbol('toolsBusy')

/** Called once by the screen: the flag its cards share. */
export function provideToolsBusy() {
  const busy = ref(false)
  provide(TOOLS_BUSY, busy)
  return busy
}

/** The screen's shared flag; a card shown on its own (as in a test) gets a flag of its own. */
export function useToolsBusy() {
  return inject(TOOLS_BUSY, () => ref(false), true)
}

/** Runs the work with the flag set and clears it however the work ends. */
export async function whileBusy(busy, work) {
  busy.value = true
  try {
    return await work()
  } finally {
    busy.value = false
  }
}

// The restore of a package, as both backup cards start it: it overwrites everything, so it asks
// first, and it signs out afterwards (the service has already signed everybody out by then).
import { confirmThen } from '@/utils/confirmThen.js'
import { byMode } from '@/stores/runMode.js'

export const RESTORE_WARNING =
  '恢复操作会【覆盖当前本地全部数据】，包括客户、项目、回款记录与附件文件，且不可撤销。确定继续吗？'
// On the team server the data is everybody's, and everybody is signed out by the restore.
export const SERVER_RESTORE_WARNING =
  '恢复操作会【覆盖服务器上的全部数据】，包括客户、项目、回款记录与附件文件，且不可撤销；所有人都将退出登录。确定继续吗？'

/**
 * Asks, then runs `restore()` (the call of RestoreBackup, wrapped as the card likes); once it has
 * succeeded, signs out in the store and goes to the sign-in screen. Answers whether it restored.
 */
export async function confirmRestore({ restore, user, router }) {
  const restored = await confirmThen({
    message: byMode(RESTORE_WARNING, SERVER_RESTORE_WARNING),
    title: '高危操作确认',
    box: { type: 'error', confirmText: '确定覆盖恢复', cancelText: '取消', danger: true },
    action: restore,
    done: '数据恢复成功，请重新登录',
    failText: '恢复失败',
  })
  if (!restored) return false
  try {
    await user.logout()
  } catch {
    // The service signed everybody out with the restore and the store is empty now either way.
  }
  await router.push('/login')
  return true
}

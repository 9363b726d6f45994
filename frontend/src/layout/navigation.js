// The sidebar's entries, in order. Their icons are all outline drawings of one stroke, so no entry
// looks heavier than the others.
import { Folder, Odometer, Postcard, Setting } from '@element-plus/icons-vue'
import { InfoOutline } from '@/components/icons/InfoOutline.js'

export const sideEntries = [
  { path: '/dashboard', label: '首页仪表盘', icon: Odometer },
  { path: '/customers', label: '客户档案', icon: Postcard },
  { path: '/projects', label: '项目台账', icon: Folder },
  { path: '/tools', label: '系统工具', icon: Setting },
  { path: '/about', label: '关于', icon: InfoOutline },
]

/** An entry is active on its own path and on every path below it (customer 12 marks 客户档案). */
export function isEntryActive(currentPath, entryPath) {
  return currentPath === entryPath || currentPath.startsWith(`${entryPath}/`)
}

// The sidebar's entries, in order, with the kit's icons.
import { Folder, InfoFilled, Odometer, Postcard, Tools } from '@element-plus/icons-vue'

export const sideEntries = [
  { path: '/dashboard', label: '首页仪表盘', icon: Odometer },
  { path: '/customers', label: '客户档案', icon: Postcard },
  { path: '/projects', label: '项目台账', icon: Folder },
  { path: '/tools', label: '系统工具', icon: Tools },
  { path: '/about', label: '关于', icon: InfoFilled },
]

/** An entry is active on its own path and on every path below it (customer 12 marks 客户档案). */
export function isEntryActive(currentPath, entryPath) {
  return currentPath === entryPath || currentPath.startsWith(`${entryPath}/`)
}

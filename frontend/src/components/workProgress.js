// The words and figures of a long call's progress bar: what it is doing, how far (rows or MB), and
// the percent, from the latest report.

const PHASES = Object.freeze({
  rows: '正在导出',
  save: '正在保存文件',
  read: '正在读取工作簿',
  write: '正在导入',
  snapshot: '正在准备数据库',
  database: '正在打包数据库',
  attachments: '正在打包附件',
  authenticate: '正在校验备份包',
  extract: '正在解压备份包',
  check: '正在检查数据',
  swap: '正在替换数据',
  copy: '正在复制文件',
})

/** The phase in words; "正在处理" for a key this page does not know. */
export const phaseText = (phase) => PHASES[phase] ?? '正在处理'

const grouped = (n) => Math.round(n).toLocaleString('en-US')
const megabytes = (bytes) => (bytes / (1024 * 1024)).toFixed(1)

/** 0 to 100, whole; 0 while the total is not known. */
export function percentOf(done, total) {
  if (!(total > 0)) return 0
  return Math.min(100, Math.floor((Math.max(0, done) / total) * 100))
}

/**
 * The figure beside the bar: "12,345 / 200,000 行", "12.3 / 512.0 MB", or for named steps
 * "第 2 / 4 步"; '' before the first report or while the total is not known.
 * @param {'rows' | 'bytes' | 'steps'} unit
 */
export function figureText(unit, done, total) {
  if (!(total > 0)) return ''
  if (unit === 'bytes') return `${megabytes(done)} / ${megabytes(total)} MB`
  if (unit === 'steps') return `第 ${Math.min(total, done + 1)} / ${total} 步`
  return `${grouped(done)} / ${grouped(total)} 行`
}

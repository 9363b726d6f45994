// Every operation the page calls must be one the back end registers (internal/bridge/operations.cpp,
// read as text): a name misspelt or dropped on either side would otherwise only show on the host,
// as "后端服务未就绪，请重启软件".
import { readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import * as about from './about.js'
import * as attachment from './attachment.js'
import * as auth from './auth.js'
import * as backup from './backup.js'
import * as customer from './customer.js'
import * as dashboard from './dashboard.js'
import * as dialog from './dialog.js'
import * as project from './project.js'
import * as workbook from './workbook.js'
import { installFakeService } from '../../test/fakeService.js'

const here = path.dirname(fileURLToPath(import.meta.url))
const sourceDir = path.resolve(here, '..')
const operationsTable = path.resolve(here, '../../../internal/bridge/operations.cpp')

/** The names the table adds: `d.add("Login", …)`. */
function registeredOperations(tableText) {
  return new Set([...tableText.matchAll(/\.add\(\s*"(\w+)"/g)].map(([, name]) => name))
}

/** The called names the table lacks, in the order given. */
const missingFrom = (tableText, called) => {
  const registered = registeredOperations(tableText)
  return [...called].filter((name) => !registered.has(name))
}

const IMPORTS_CALL = /import\s*\{[^}]*\bcall\b[^}]*\}\s*from\s*'[^']*\/call\.js'/
/**
 * The calls of the api layer's `call` in a source text: the literal names, and every call whose
 * first argument is no literal (which this test cannot check, so it refuses them).
 */
function callsIn(sourceText) {
  const named = []
  const unnamed = []
  for (const match of sourceText.matchAll(/(?<![\w.$])call\(\s*([^,)]*)/g)) {
    const literal = match[1].match(/^(['"`])(\w+)\1$/)
    if (literal) named.push(literal[2])
    else unnamed.push(match[0])
  }
  return { named, unnamed }
}

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(full)
    return /\.(js|vue)$/.test(entry.name) && !entry.name.endsWith('.test.js') ? [full] : []
  })
}

/** Every file that imports `call`, with what it calls. */
const callers = sourceFiles(sourceDir)
  .map((file) => ({ file: path.relative(sourceDir, file), text: readFileSync(file, 'utf8') }))
  .filter(({ text }) => IMPORTS_CALL.test(text))
  .map(({ file, text }) => ({ file, ...callsIn(text) }))
const calledInSource = new Set(callers.flatMap(({ named }) => named))
const table = readFileSync(operationsTable, 'utf8')

/** The names the calling functions really hand to the bridge when run. */
async function namesSentAtRunTime() {
  const service = installFakeService({ fallback: () => Promise.resolve('') })
  const modules = [about, attachment, auth, backup, customer, dashboard, dialog, project, workbook]
  for (const fn of modules.flatMap(Object.values).filter((value) => typeof value === 'function')) {
    await fn()
  }
  return new Set(service.calls.map(([name]) => name))
}

describe('operations the page calls', () => {
  it('are all in the back end table', () => {
    expect(missingFrom(table, calledInSource)).toEqual([])
  })

  it('are all named by a literal, so none escapes the check', () => {
    expect(callers.filter(({ unnamed }) => unnamed.length > 0)).toEqual([])
  })

  it('as read from the source are the ones the calling functions send', async () => {
    // Reading the source must not miss a name that a calling function hands to the bridge.
    const sent = await namesSentAtRunTime()
    expect(sent.size).toBeGreaterThanOrEqual(40)
    expect([...sent].filter((name) => !calledInSource.has(name))).toEqual([])
  })
})

describe('the check itself', () => {
  const tableText = `
void registerOperations(Dispatcher& d) {
  d.add("Login", bindOperation(&Service::Login));
  d.add( "GlobalSearch", bindOperation(&Service::GlobalSearch));
}`

  it('reads the names the table adds', () => {
    expect(registeredOperations(tableText)).toEqual(new Set(['Login', 'GlobalSearch']))
  })

  it('fails on a name the table lacks', () => {
    expect(missingFrom(tableText, ['Login', 'GlobalSearch'])).toEqual([])
    expect(missingFrom(tableText, ['Login', 'GetDashboard', 'GlobalSearch'])).toEqual(['GetDashboard'])
  })

  it('finds literal names and refuses computed ones, but not other functions called call', () => {
    const source = `
export const a = () => call('Login', x)
export const b = (name) => call(name)
export const c = () => call(\`SelectFile\`, {})
const d = fn.call(this, 1)
const e = recall('x')`
    expect(callsIn(source)).toEqual({ named: ['Login', 'SelectFile'], unnamed: ['call(name'] })
  })
})

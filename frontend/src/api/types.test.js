// The JSDoc records of types.js against the service's own record lists (internal/model/*.h, read as
// text): a key renamed, added or dropped on either side shows here rather than as an empty column.
import { readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const here = path.dirname(fileURLToPath(import.meta.url))
const modelDir = path.resolve(here, '../../../internal/model')

// Records the service keeps to itself: the account row with its password hash, and the rows the
// two exports write into a workbook.
const NEVER_SENT = ['SysUser', 'CustomerExportRow', 'ProjectSummaryRow']
// The list filters are read without regard to case, and the page writes them in lower camel case.
const READ_IGNORING_CASE = ['CustomerQuery', 'ProjectQuery']

/** Every `RecordFields<Name>` of a header: its name and the JSON keys it lists (empty ones are never sent). */
function recordKeys(headerText) {
  const records = new Map()
  for (const [, name, body] of headerText.matchAll(/struct RecordFields<(\w+)(?:<\w+>)?>\s*\{([\s\S]*?)\n\};/g)) {
    const keys = [...body.matchAll(/\bfield\(\s*"([^"]*)"/g)].map(([, key]) => key).filter((key) => key !== '')
    records.set(name, keys)
  }
  return records
}

/** Every `@typedef {object} Name` of a JSDoc text with the names of its `@property` lines. */
function typedefKeys(sourceText) {
  const records = new Map()
  for (const [block] of sourceText.matchAll(/\/\*\*[\s\S]*?\*\//g)) {
    const name = block.match(/@typedef\s+\{object\}\s+(\w+)/)?.[1]
    if (!name) continue
    const keys = [...block.matchAll(/@property\s+\{[^}]*\}\s+\[?(\w+)/g)].map(([, key]) => key)
    records.set(name, keys)
  }
  return records
}

const fromHeaders = new Map(
  readdirSync(modelDir)
    .filter((file) => file.endsWith('.h'))
    .flatMap((file) => [...recordKeys(readFileSync(path.join(modelDir, file), 'utf8'))]),
)
const fromTypedefs = typedefKeys(readFileSync(path.join(here, 'types.js'), 'utf8'))

const lower = (keys) => keys.map((key) => key.toLowerCase())

describe('the records of types.js', () => {
  it('found both sides', () => {
    // A pattern that stopped matching would leave nothing to compare and pass by accident.
    expect(fromHeaders.size).toBeGreaterThanOrEqual(25)
    expect(fromHeaders.get('Customer')).toContain('contactName')
    expect(fromTypedefs.get('Customer')).toContain('contactName')
  })

  it('name every record the service sends or reads, and no other', () => {
    const sent = [...fromHeaders.keys()].filter((name) => !NEVER_SENT.includes(name))
    expect([...fromTypedefs.keys()].sort()).toEqual(sent.sort())
  })

  it.each([...fromTypedefs.keys()].map((name) => [name]))('%s has exactly the service keys, in its order', (name) => {
    const expected = fromHeaders.get(name) ?? []
    const actual = fromTypedefs.get(name)
    if (READ_IGNORING_CASE.includes(name)) expect(lower(actual)).toEqual(lower(expected))
    else expect(actual).toEqual(expected)
  })
})

describe('the readers of this test', () => {
  it('read a header the way the service lists its fields', () => {
    const header = `
template <>
struct RecordFields<PageResult<Row>> {
  static constexpr auto fields = std::make_tuple(
      field("total", &PageResult<Row>::total), field("list", &PageResult<Row>::list));
};
template <>
struct RecordFields<SysUser> {
  static constexpr auto fields = std::make_tuple(
      field("id", &SysUser::id, "id"), field("", &SysUser::passwordHash, "password_hash"));
};`
    expect([...recordKeys(header)]).toEqual([
      ['PageResult', ['total', 'list']],
      ['SysUser', ['id']],
    ])
  })

  it('read optional properties and template records of a JSDoc text', () => {
    const source = `
/**
 * @template Row
 * @typedef {object} PageResult
 * @property {number} total rows over all pages
 * @property {Row[]} list
 */
/** @typedef {import('./types.js').Customer} Customer */
/**
 * @typedef {object} CustomerQuery
 * @property {string} keyword
 * @property {boolean} [includeDeleted]
 */`
    expect([...typedefKeys(source)]).toEqual([
      ['PageResult', ['total', 'list']],
      ['CustomerQuery', ['keyword', 'includeDeleted']],
    ])
  })
})

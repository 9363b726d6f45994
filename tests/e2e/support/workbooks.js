// Workbooks read and written by an independent program (Debian's python3-openpyxl), so a test sees
// what a spreadsheet program would see in an exported file, and imports a file the program did not
// write itself.
import { execFile } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
const PYTHON = '/usr/bin/python3'

// Every sheet with its cells as values (formulas as their text) and its column widths; the
// arguments come as one JSON text, so no path or cell text is ever part of the program.
const READ = `
import json, sys, openpyxl
path = json.loads(sys.argv[1])
book = openpyxl.load_workbook(path)
sheets = []
for sheet in book.worksheets:
    rows = [[cell.value for cell in row] for row in sheet.iter_rows()]
    widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.width}
    sheets.append({"title": sheet.title, "rows": rows, "widths": widths})
print(json.dumps({"sheets": sheets}, ensure_ascii=False, default=str))
`

const WRITE = `
import json, sys, openpyxl
layout = json.loads(sys.argv[1])
book = openpyxl.Workbook()
book.active.title = layout["sheets"][0]["title"]
for i, sheet_layout in enumerate(layout["sheets"]):
    sheet = book.active if i == 0 else book.create_sheet(sheet_layout["title"])
    for row in sheet_layout["rows"]:
        sheet.append(row)
book.save(layout["path"])
`

async function python(program, argument) {
  const { stdout } = await run(PYTHON, ['-c', program, JSON.stringify(argument)], { maxBuffer: 64 * 1024 * 1024 })
  return stdout
}

/** The workbook's sheets as openpyxl reads them: { title, rows (lists of values), widths }. */
export async function readWorkbook(file) {
  return JSON.parse(await python(READ, file)).sheets
}

/**
 * Writes a workbook with openpyxl: `sheets` is a list of { title, rows }, each row a list of values
 * (texts, numbers, null for an empty cell; an empty list for a blank row).
 */
export async function writeWorkbook(file, sheets) {
  await python(WRITE, { path: file, sheets })
  return file
}

/** A scratch folder for the files of one test file; `remove()` takes it away again. */
export async function scratchFolder(prefix = 'zvr_xlsx_') {
  const dir = await mkdtemp(path.join(tmpdir(), prefix))
  return { dir, file: (name) => path.join(dir, name), remove: () => rm(dir, { recursive: true, force: true }) }
}

// Stands in for the desktop's folder opener: adds the address it was asked to open, one a line, to
// the file named by its first argument, then ends.
import { appendFileSync } from 'node:fs'

const [record, address] = process.argv.slice(2)
appendFileSync(record, `${address}\n`)

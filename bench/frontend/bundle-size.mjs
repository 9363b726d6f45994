#!/usr/bin/env node
// Prints the sizes of the built front end (frontend/dist): what the page loads before any screen,
// what each screen's own chunk weighs, and what its first visit fetches with its shared chunks.
// Usage: node bench/frontend/bundle-size.mjs [DIST_DIR]
import { readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { gzipSync } from 'node:zlib'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const dist = path.resolve(process.argv[2] ?? path.join(repoRoot, 'frontend/dist'))

const read = (relative) => readFileSync(path.join(dist, relative.replace(/^\//, '')))
const sizeOf = (files) =>
  files.reduce(
    (sum, file) => {
      const bytes = read(file)
      return { raw: sum.raw + bytes.length, gzip: sum.gzip + gzipSync(bytes, { level: 9 }).length }
    },
    { raw: 0, gzip: 0 },
  )
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`.padStart(10)
const row = (label, files) => {
  const { raw, gzip } = sizeOf(files)
  console.log(`${label.padEnd(44)}${kb(raw)}${kb(gzip)}   ${files.length} file(s)`)
}
const header = (title) => console.log(`\n${title.padEnd(44)}${'raw'.padStart(10)}${'gzip'.padStart(10)}`)

// What index.html loads by itself.
const html = read('index.html').toString()
const scripts = [...html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)].map((m) => m[1])
const preloads = [...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1])
const styles = [...html.matchAll(/<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1])

header('initial (index.html)')
row('script (entry + module preloads)', [...scripts, ...preloads])
row('style sheet', styles)
row('together', [...scripts, ...preloads, ...styles])

// The entry holds, for every lazily loaded screen, the list of files its first visit fetches.
const entry = read(scripts[0]).toString()
const depTable = /m\.f=\[([^\]]*)\]/.exec(entry)?.[1].match(/"[^"]+"|`[^`]+`/g).map((s) => s.slice(1, -1)) ?? []
const firstVisit = new Map()
for (const source of [scripts[0], ...readdirSync(path.join(dist, 'assets')).map((f) => `assets/${f}`)]) {
  if (!source.endsWith('.js')) continue
  const code = read(source).toString()
  for (const m of code.matchAll(/import\([`'"]\.\/([^`'"]+)[`'"]\),__vite__mapDeps\(\[([\d,]*)\]\)/g)) {
    firstVisit.set(`assets/${m[1]}`, m[2].split(',').filter(Boolean).map((i) => depTable[Number(i)]))
  }
}

const assets = readdirSync(path.join(dist, 'assets'))
const screenName = (file) => /^(.*?)-[\w-]{8}\.js$/.exec(path.basename(file))?.[1]
header('screens: own chunk (JS + its style sheet)')
const screens = [...firstVisit.keys()].sort((a, b) => screenName(a).localeCompare(screenName(b)))
for (const chunk of screens) {
  const own = [chunk, ...firstVisit.get(chunk).filter((f) => f.endsWith('.css') && path.basename(f).startsWith(`${screenName(chunk)}-`))]
  row(screenName(chunk), [...new Set(own)])
}
header('screens: first visit with shared chunks')
for (const chunk of screens) row(screenName(chunk), [...new Set([chunk, ...firstVisit.get(chunk)])])

header('opening the page to a usable sign-in screen')
const login = screens.find((chunk) => screenName(chunk) === 'LoginView')
if (login) row('initial + sign-in screen', [...new Set([...scripts, ...preloads, ...styles, login, ...firstVisit.get(login)])])

header('everything')
row('all scripts', assets.filter((f) => f.endsWith('.js')).map((f) => `assets/${f}`))
row('all style sheets', assets.filter((f) => f.endsWith('.css')).map((f) => `assets/${f}`))
row('all other files', assets.filter((f) => !/\.(js|css)$/.test(f)).map((f) => `assets/${f}`))

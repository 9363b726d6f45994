// Starts the browser host on a fresh data directory and stops it again. The host serves the real
// front end and the real service; it prints "READY URL TOKEN" once it listens.
import { spawn } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { cpus, tmpdir } from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
export const hostBinary =
  process.env.VELMORA_BROWSER_HOST ?? path.join(repoRoot, 'build/tools/browser-host/velmora-browser-host')

/** The core a pinned host runs on: the last one. */
export const lastCore = String(cpus().length - 1)

const READY_TIMEOUT_MS = 30_000
const STOP_TIMEOUT_MS = 10_000

/**
 * `dataDir` runs the host on a data directory that is already filled (a benchmark's stress set);
 * such a directory is left in place on stop. Without it the host gets a fresh one of its own.
 * `env` adds to (or, with '', blanks) variables of the host's environment, such as the desktop
 * settings that decide what shows a folder.
 * `core` runs the host on that one core alone (with busyCore, long work there can be watched).
 */
export async function startHost({ dataDir: givenDir, env, core } = {}) {
  const dataDir = givenDir ?? (await mkdtemp(path.join(tmpdir(), 'zvr_e2e_')))
  const removeDataDir = () => (givenDir ? Promise.resolve() : rm(dataDir, { recursive: true, force: true }))
  const args = ['--data-dir', dataDir]
  const child = spawn(core === undefined ? hostBinary : 'taskset', core === undefined ? args : ['-c', core, hostBinary, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: env ? { ...process.env, ...env } : process.env,
  })
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))

  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`browser host not ready after ${READY_TIMEOUT_MS} ms`)), READY_TIMEOUT_MS)
    child.once('error', (error) => reject(new Error(`cannot start ${hostBinary}: ${error.message}`)))
    exited.then(({ code, signal }) => reject(new Error(`browser host ended early (${code ?? signal}): ${stderr}`)))
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^READY (http:\/\/127\.0\.0\.1:\d+\/) (\S+)$/.exec(line)
      if (match) {
        clearTimeout(timer)
        resolve({ url: match[1], token: match[2] })
      }
    })
  })

  let address
  try {
    address = await ready
  } catch (error) {
    child.kill('SIGKILL')
    await removeDataDir()
    throw error
  }

  return {
    ...address,
    dataDir,
    stderr: () => stderr,
    /** Calls an operation the way a tool does; answers its result or throws its error text. */
    async call(name, ...args) {
      const response = await fetch(`${address.url}bridge/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': address.token },
        body: JSON.stringify(args),
      })
      if (response.status !== 200) throw new Error(`${name}: HTTP ${response.status}`)
      const answer = await response.json()
      if ('error' in answer) throw new Error(answer.error)
      return answer.result
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM')
        const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS)
        await exited
        clearTimeout(timer)
      }
      await removeDataDir()
    },
  }
}

/**
 * Keeps one core busy until the answer is called. A host pinned there runs its long work (an
 * export's walk, compression) behind everything else, so an export of the whole stress set lasts
 * seconds instead of a fraction of one: long enough to watch its bar move and to cancel it.
 */
export function busyCore(core) {
  const spinner = spawn('taskset', ['-c', core, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' })
  return () => spinner.kill('SIGKILL')
}

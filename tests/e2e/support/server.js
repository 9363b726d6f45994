// Starts the team server on a fresh data directory and stops it again. It speaks TLS only, with a
// certificate it makes at its first start, and prints "READY https://ADDR:PORT/ SHA256:<fingerprint>"
// once it listens.
import { spawn } from 'node:child_process'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
// Built beside the browser host, so a build directory named for the host also names the server.
const besideHost = process.env.VELMORA_BROWSER_HOST && path.resolve(path.dirname(process.env.VELMORA_BROWSER_HOST), '../server/velmora-server')
export const serverBinary =
  process.env.VELMORA_SERVER ?? besideHost ?? path.join(repoRoot, 'build/tools/server/velmora-server')

const READY_TIMEOUT_MS = 30_000
const STOP_TIMEOUT_MS = 10_000

/**
 * `installation` is written as the data directory's installation.json before the start (the
 * backup pass phrase of this installation, say). The server listens on a free loopback port.
 */
export async function startServer({ installation } = {}) {
  const dataDir = await mkdtemp(path.join(tmpdir(), 'zvr_team_'))
  if (installation) await writeFile(path.join(dataDir, 'installation.json'), JSON.stringify(installation))
  const child = spawn(serverBinary, ['--data-dir', dataDir, '--listen', '127.0.0.1', '--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))

  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`team server not ready after ${READY_TIMEOUT_MS} ms`)), READY_TIMEOUT_MS)
    child.once('error', (error) => reject(new Error(`cannot start ${serverBinary}: ${error.message}`)))
    exited.then(({ code, signal }) => reject(new Error(`team server ended early (${code ?? signal}): ${stderr}`)))
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^READY (https:\/\/127\.0\.0\.1:\d+\/) SHA256:(\S+)$/.exec(line)
      if (match) {
        clearTimeout(timer)
        resolve({ url: match[1], fingerprint: match[2] })
      }
    })
  })

  const removeDataDir = () => rm(dataDir, { recursive: true, force: true })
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

// A desktop of the test's own for the browser host: no session bus, so no file manager answers, and
// either a stand-in folder opener registered as the default for folders, or nothing at all that
// can open one. The host then shows a file the way it would on such a machine, predictably.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const opener = path.join(path.dirname(fileURLToPath(import.meta.url)), 'recordOpenedFolder.mjs')

/**
 * Made at once, so a test file can hand its `env` to hostAndBrowser. `folderOpener: false` leaves
 * the desktop without any program for folders.
 */
export function standInDesktop({ folderOpener = true } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'zvr_desktop_'))
  const record = path.join(home, 'opened.txt')
  const data = path.join(home, 'data')
  const config = path.join(home, 'config')
  mkdirSync(path.join(data, 'applications'), { recursive: true })
  mkdirSync(config, { recursive: true })
  if (folderOpener) {
    writeFileSync(
      path.join(data, 'applications', 'zvr-e2e-open-folder.desktop'),
      `[Desktop Entry]\nType=Application\nName=Open folder\nExec=${process.execPath} ${opener} ${record} %u\nMimeType=inode/directory;\n`,
    )
    writeFileSync(path.join(config, 'mimeapps.list'), '[Default Applications]\ninode/directory=zvr-e2e-open-folder.desktop\n')
  }
  const none = path.join(home, 'none')
  return {
    env: {
      DBUS_SESSION_BUS_ADDRESS: '',
      XDG_RUNTIME_DIR: '',
      XDG_CURRENT_DESKTOP: '',
      XDG_DATA_HOME: data,
      XDG_CONFIG_HOME: config,
      XDG_DATA_DIRS: none,
      XDG_CONFIG_DIRS: none,
    },
    /** The addresses the stand-in opener was asked to open so far, oldest first. */
    openedAddresses: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => rmSync(home, { recursive: true, force: true }),
  }
}

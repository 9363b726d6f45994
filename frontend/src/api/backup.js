import { call } from './call.js'

/** @typedef {import('./types.js').BackupResult} BackupResult */
/** @typedef {import('./types.js').RestoreResult} RestoreResult */
/** @typedef {import('./types.js').BackupStatus} BackupStatus */

/** @type {(outputDir: string) => Promise<BackupResult>} */
export const createBackup = (outputDir) => call('CreateBackup', outputDir)
/** @type {(packagePath: string) => Promise<RestoreResult>} */
export const restoreBackup = (packagePath) => call('RestoreBackup', packagePath)
/** @type {() => Promise<BackupStatus>} */
export const getBackupStatus = () => call('GetBackupStatus')

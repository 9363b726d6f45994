import { call } from './call.js'
import { withWork } from './progress.js'

/** @typedef {import('./types.js').BackupResult} BackupResult */
/** @typedef {import('./types.js').RestoreResult} RestoreResult */
/** @typedef {import('./types.js').BackupStatus} BackupStatus */
/** @typedef {import('./types.js').AutoBackupSettings} AutoBackupSettings */
/** @typedef {import('./types.js').AutoBackupState} AutoBackupState */
/** @typedef {import('./types.js').AutoBackupPackage} AutoBackupPackage */

/** @type {(outputDir: string, work?: {workId: string}) => Promise<BackupResult>} */
export const createBackup = (outputDir, work) => call('CreateBackup', ...withWork([outputDir], work))
/** @type {(packagePath: string, work?: {workId: string}) => Promise<RestoreResult>} */
export const restoreBackup = (packagePath, work) => call('RestoreBackup', ...withWork([packagePath], work))
/** @type {() => Promise<BackupStatus>} */
export const getBackupStatus = () => call('GetBackupStatus')
/** @type {() => Promise<AutoBackupState>} */
export const getAutoBackupSettings = () => call('GetAutoBackupSettings')
/** @type {(settings: AutoBackupSettings) => Promise<void>} */
export const saveAutoBackupSettings = (settings) => call('SaveAutoBackupSettings', settings)
/** @type {() => Promise<AutoBackupPackage>} */
export const runAutoBackup = () => call('RunAutoBackup')
/** @type {() => Promise<AutoBackupPackage[]>} */
export const listAutoBackups = () => call('ListAutoBackups')

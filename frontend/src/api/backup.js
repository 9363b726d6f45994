import { call } from './call.js'

/** @typedef {import('./types.js').BackupResult} BackupResult */
/** @typedef {import('./types.js').RestoreResult} RestoreResult */
/** @typedef {import('./types.js').BackupStatus} BackupStatus */
/** @typedef {import('./types.js').AutoBackupSettings} AutoBackupSettings */
/** @typedef {import('./types.js').AutoBackupState} AutoBackupState */
/** @typedef {import('./types.js').AutoBackupPackage} AutoBackupPackage */

/** @type {(outputDir: string) => Promise<BackupResult>} */
export const createBackup = (outputDir) => call('CreateBackup', outputDir)
/** @type {(packagePath: string) => Promise<RestoreResult>} */
export const restoreBackup = (packagePath) => call('RestoreBackup', packagePath)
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

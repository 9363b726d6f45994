import { call } from './call.js'

export const createBackup = (outputDir) => call('CreateBackup', outputDir)
export const restoreBackup = (packagePath) => call('RestoreBackup', packagePath)
export const getBackupStatus = () => call('GetBackupStatus')

import { call } from './call.js'
import { withWork } from './progress.js'

/** @typedef {import('./types.js').UploadResult} UploadResult */

/** @type {(projectId: number, sourcePath: string, work?: {workId: string}) => Promise<UploadResult>} */
export const uploadProjectAttachment = (projectId, sourcePath, work) =>
  call('UploadProjectAttachment', ...withWork([projectId, sourcePath], work))
/** @type {(storedPath: string) => Promise<void>} */
export const openAttachment = (storedPath) => call('OpenAttachment', storedPath)
/** @type {(storedPath: string, targetPath: string, work?: {workId: string}) => Promise<void>} */
export const saveAttachmentAs = (storedPath, targetPath, work) =>
  call('SaveAttachmentAs', ...withWork([storedPath, targetPath], work))
/** @type {(attachmentId: number) => Promise<void>} */
export const deleteAttachment = (attachmentId) => call('DeleteAttachment', attachmentId)

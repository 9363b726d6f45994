import { call } from './call.js'

/** @typedef {import('./types.js').UploadResult} UploadResult */

/** @type {(projectId: number, sourcePath: string) => Promise<UploadResult>} */
export const uploadProjectAttachment = (projectId, sourcePath) =>
  call('UploadProjectAttachment', projectId, sourcePath)
/** @type {(storedPath: string) => Promise<void>} */
export const openAttachment = (storedPath) => call('OpenAttachment', storedPath)
/** @type {(storedPath: string, targetPath: string) => Promise<void>} */
export const saveAttachmentAs = (storedPath, targetPath) => call('SaveAttachmentAs', storedPath, targetPath)
/** @type {(attachmentId: number) => Promise<void>} */
export const deleteAttachment = (attachmentId) => call('DeleteAttachment', attachmentId)

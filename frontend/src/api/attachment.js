import { call } from './call.js'

export const uploadProjectAttachment = (projectId, sourcePath) =>
  call('UploadProjectAttachment', projectId, sourcePath)
export const openAttachment = (storedPath) => call('OpenAttachment', storedPath)
export const saveAttachmentAs = (storedPath, targetPath) => call('SaveAttachmentAs', storedPath, targetPath)
export const deleteAttachment = (attachmentId) => call('DeleteAttachment', attachmentId)

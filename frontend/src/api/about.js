import { call } from './call.js'

/** @type {() => Promise<string>} */
export const getDataDirectory = () => call('GetDataDirectory')
/**
 * "desktop" in the program's own window, "server" in a browser served by the team server.
 * @type {() => Promise<'desktop' | 'server'>}
 */
export const getRunMode = () => call('GetRunMode')

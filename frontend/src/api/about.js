import { call } from './call.js'

/** @type {() => Promise<string>} */
export const getDataDirectory = () => call('GetDataDirectory')

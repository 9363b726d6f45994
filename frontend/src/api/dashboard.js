import { call } from './call.js'

export const getDashboard = () => call('GetDashboard')
export const globalSearch = (keyword) => call('GlobalSearch', keyword)

import { call } from './call.js'

/** @typedef {import('./types.js').DashboardData} DashboardData */
/** @typedef {import('./types.js').SearchResult} SearchResult */
/** @typedef {import('./types.js').ReceivableCharts} ReceivableCharts */

/** @type {() => Promise<DashboardData>} */
export const getDashboard = () => call('GetDashboard')
/** @type {(keyword: string) => Promise<SearchResult>} */
export const globalSearch = (keyword) => call('GlobalSearch', keyword)
/** @type {() => Promise<ReceivableCharts>} */
export const getReceivableCharts = () => call('GetReceivableCharts')

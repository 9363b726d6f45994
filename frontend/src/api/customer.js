import { call } from './call.js'

/** @typedef {import('./types.js').Customer} Customer */
/** @typedef {import('./types.js').CustomerQuery} CustomerQuery */
/** @typedef {import('./types.js').CustomerDetail} CustomerDetail */
/** @typedef {import('./types.js').CustomerFollow} CustomerFollow */
/** @typedef {import('./types.js').CustomerQuote} CustomerQuote */
/**
 * @template Row
 * @typedef {import('./types.js').PageResult<Row>} PageResult
 */

/** @type {(query: CustomerQuery) => Promise<PageResult<Customer>>} */
export const listCustomers = (query) => call('ListCustomers', query)
/** @type {(customerId: number) => Promise<CustomerDetail>} */
export const getCustomerDetail = (customerId) => call('GetCustomerDetail', customerId)
/**
 * Answers the customer's id, the new one for a customer of id 0.
 * @type {(customer: Partial<Customer>) => Promise<number>}
 */
export const saveCustomer = (customer) => call('SaveCustomer', customer)
/** @type {(customerId: number) => Promise<void>} */
export const deleteCustomer = (customerId) => call('DeleteCustomer', customerId)
/**
 * Answers the new follow-up's id.
 * @type {(follow: Partial<CustomerFollow>) => Promise<number>}
 */
export const addFollow = (follow) => call('AddFollow', follow)
/** @type {(followId: number) => Promise<void>} */
export const deleteFollow = (followId) => call('DeleteFollow', followId)
/**
 * The visit took place: the follow-up's next visit date is cleared.
 * @type {(followId: number) => Promise<void>}
 */
export const markFollowVisited = (followId) => call('MarkFollowVisited', followId)
/**
 * The visit moves to `nextVisitTime` ("YYYY-MM-DD").
 * @type {(followId: number, nextVisitTime: string) => Promise<void>}
 */
export const rescheduleFollowVisit = (followId, nextVisitTime) => call('RescheduleFollowVisit', followId, nextVisitTime)
/**
 * Answers the new quotation's id.
 * @type {(quote: Partial<CustomerQuote>) => Promise<number>}
 */
export const addQuote = (quote) => call('AddQuote', quote)
/** @type {(quoteId: number) => Promise<void>} */
export const deleteQuote = (quoteId) => call('DeleteQuote', quoteId)

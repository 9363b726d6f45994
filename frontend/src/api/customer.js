import { call } from './call.js'

export const listCustomers = (query) => call('ListCustomers', query)
export const getCustomerDetail = (customerId) => call('GetCustomerDetail', customerId)
export const saveCustomer = (customer) => call('SaveCustomer', customer)
export const deleteCustomer = (customerId) => call('DeleteCustomer', customerId)
export const addFollow = (follow) => call('AddFollow', follow)
export const deleteFollow = (followId) => call('DeleteFollow', followId)
export const addQuote = (quote) => call('AddQuote', quote)
export const deleteQuote = (quoteId) => call('DeleteQuote', quoteId)

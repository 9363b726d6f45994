import { call } from './call.js'

export const listProjects = (query) => call('ListProjects', query)
export const getProjectDetail = (projectId) => call('GetProjectDetail', projectId)
export const saveProject = (project) => call('SaveProject', project)
export const deleteProject = (projectId) => call('DeleteProject', projectId)
export const addPaymentPlan = (plan) => call('AddPaymentPlan', plan)
export const deletePaymentPlan = (planId) => call('DeletePaymentPlan', planId)
export const addPaymentRecord = (record) => call('AddPaymentRecord', record)
export const deletePaymentRecord = (recordId) => call('DeletePaymentRecord', recordId)
export const addProjectLog = (log) => call('AddProjectLog', log)
export const deleteProjectLog = (logId) => call('DeleteProjectLog', logId)

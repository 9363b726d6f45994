import { call } from './call.js'

/** @typedef {import('./types.js').Project} Project */
/** @typedef {import('./types.js').ProjectQuery} ProjectQuery */
/** @typedef {import('./types.js').ProjectDetail} ProjectDetail */
/** @typedef {import('./types.js').ProjectPaymentPlan} ProjectPaymentPlan */
/** @typedef {import('./types.js').ProjectPaymentRecord} ProjectPaymentRecord */
/** @typedef {import('./types.js').ProjectLog} ProjectLog */
/**
 * @template Row
 * @typedef {import('./types.js').PageResult<Row>} PageResult
 */

/** @type {(query: ProjectQuery) => Promise<PageResult<Project>>} */
export const listProjects = (query) => call('ListProjects', query)
/** @type {(projectId: number) => Promise<ProjectDetail>} */
export const getProjectDetail = (projectId) => call('GetProjectDetail', projectId)
/**
 * Answers the project's id, the new one for a project of id 0.
 * @type {(project: Partial<Project>) => Promise<number>}
 */
export const saveProject = (project) => call('SaveProject', project)
/** @type {(projectId: number) => Promise<void>} */
export const deleteProject = (projectId) => call('DeleteProject', projectId)
/**
 * Answers the new plan's id; the service reads projectId, planDate and planAmount.
 * @type {(plan: Partial<ProjectPaymentPlan>) => Promise<number>}
 */
export const addPaymentPlan = (plan) => call('AddPaymentPlan', plan)
/** @type {(planId: number) => Promise<void>} */
export const deletePaymentPlan = (planId) => call('DeletePaymentPlan', planId)
/**
 * Answers the new record's id; the service reads projectId, realDate, realAmount and remark.
 * @type {(record: Partial<ProjectPaymentRecord>) => Promise<number>}
 */
export const addPaymentRecord = (record) => call('AddPaymentRecord', record)
/** @type {(recordId: number) => Promise<void>} */
export const deletePaymentRecord = (recordId) => call('DeletePaymentRecord', recordId)
/**
 * Answers the new entry's id; the service reads projectId, content and attachmentPath.
 * @type {(log: Partial<ProjectLog>) => Promise<number>}
 */
export const addProjectLog = (log) => call('AddProjectLog', log)
/** @type {(logId: number) => Promise<void>} */
export const deleteProjectLog = (logId) => call('DeleteProjectLog', logId)

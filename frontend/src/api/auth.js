import { call } from './call.js'

/** @typedef {import('./types.js').LoginResult} LoginResult */
/** @typedef {import('./types.js').UserItem} UserItem */

/** @type {(username: string, password: string) => Promise<LoginResult>} */
export const login = (username, password) => call('Login', username, password)
/** @type {() => Promise<void>} */
export const logout = () => call('Logout')
/** @type {() => Promise<LoginResult>} */
export const currentUserInfo = () => call('CurrentUserInfo')
/** @type {(oldPassword: string, newPassword: string, newPasswordAgain: string) => Promise<void>} */
export const changePassword = (oldPassword, newPassword, newPasswordAgain) =>
  call('ChangePassword', oldPassword, newPassword, newPasswordAgain)
/** @type {() => Promise<UserItem[]>} */
export const listUsers = () => call('ListUsers')
/** @type {(username: string, password: string, role: 'admin' | 'staff') => Promise<void>} */
export const createUser = (username, password, role) => call('CreateUser', username, password, role)
/** @type {(userId: number) => Promise<void>} */
export const toggleUserEnable = (userId) => call('ToggleUserEnable', userId)
/** @type {(userId: number, newPassword: string) => Promise<void>} */
export const resetUserPassword = (userId, newPassword) => call('ResetUserPassword', userId, newPassword)

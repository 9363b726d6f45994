import { call } from './call.js'

export const login = (username, password) => call('Login', username, password)
export const logout = () => call('Logout')
export const currentUserInfo = () => call('CurrentUserInfo')
export const changePassword = (oldPassword, newPassword, newPasswordAgain) =>
  call('ChangePassword', oldPassword, newPassword, newPasswordAgain)
export const listUsers = () => call('ListUsers')
export const createUser = (username, password, role) => call('CreateUser', username, password, role)
export const toggleUserEnable = (userId) => call('ToggleUserEnable', userId)
export const resetUserPassword = (userId, newPassword) => call('ResetUserPassword', userId, newPassword)

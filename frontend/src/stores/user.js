// Who is signed in, as the page knows it. Lives only in memory: every start of the page is signed out.
import { defineStore } from 'pinia'
import * as auth from '@/api/auth.js'
import { isServerMode, loadRunMode } from '@/stores/runMode.js'

const initialState = () => ({
  userId: 0,
  username: '',
  role: '',
  roleName: '',
  loggedIn: false,
  // On the team server an account still holding the initial password must choose its own before
  // anything else is answered; the desktop never asks this.
  mustChangePassword: false,
})

export const useUserStore = defineStore('user', {
  state: initialState,
  getters: {
    isLoggedIn: (state) => state.loggedIn,
    isAdmin: (state) => state.role === 'admin',
  },
  actions: {
    /**
     * Signs in; on failure the store stays as it was and the error passes up. The run mode is
     * known first, since it decides what the answer asks of the user.
     */
    async login(username, password) {
      await loadRunMode()
      const result = await auth.login(username, password)
      this.applyUser(result)
      return result
    },
    /** Re-reads the signed-in user from the service; a failure empties the store. */
    async refresh() {
      try {
        const result = await auth.currentUserInfo()
        this.applyUser(result)
        return result
      } catch (error) {
        this.reset()
        throw error
      }
    },
    /** Signs out; the store is emptied even when the service call fails. */
    async logout() {
      try {
        await auth.logout()
      } finally {
        this.reset()
      }
    },
    applyUser(result) {
      this.userId = result?.userId ?? 0
      this.username = result?.username ?? ''
      this.role = result?.role ?? ''
      this.roleName = result?.roleName ?? ''
      this.loggedIn = true
      this.mustChangePassword = isServerMode() && result?.mustChangePassword === true
    },
    /** The forced change is done: the service has cleared the flag with the new password. */
    passwordChanged() {
      this.mustChangePassword = false
    },
    reset() {
      this.$patch(initialState())
    },
  },
})

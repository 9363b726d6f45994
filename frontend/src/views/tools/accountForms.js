// The forms of the account cards: their initial values, rules and the role choices. Passwords are
// taken as typed (the service never trims them), so a password of blanks is not "empty" here either;
// a user name is trimmed by the service, so one of blanks counts as missing.

export const ROLE_OPTIONS = Object.freeze([
  { value: 'staff', label: '普通员工（仅可见本人数据）' },
  { value: 'admin', label: '管理员（可见全部数据）' },
])

/** The input limits, the same as the service's. */
export const ACCOUNT_LIMITS = Object.freeze({ username: 32, password: 64 })

export const emptyPasswordForm = () => ({ oldPassword: '', newPassword: '', confirmPassword: '' })
export const emptyNewAccountForm = () => ({ username: '', password: '', role: 'staff' })
export const emptyResetForm = (account) => ({ id: account?.id ?? 0, username: account?.username ?? '', password: '' })

const required = (message, trigger = 'blur') => ({ required: true, message, trigger })

export const passwordRules = Object.freeze({
  oldPassword: [required('请输入原密码')],
  newPassword: [required('请输入新密码')],
  confirmPassword: [required('请再次输入新密码')],
})

export const newAccountRules = Object.freeze({
  username: [{ ...required('请输入账号'), whitespace: true }],
  password: [required('请输入初始密码')],
  role: [required('请选择角色', 'change')],
})

export const resetRules = Object.freeze({
  password: [required('请输入新密码')],
})

/** The question asked before an account is switched, and the toast once it is. */
export function toggleWording(account) {
  const disabling = account.enable === 1
  return {
    question: `确定${disabling ? '禁用' : '启用'}账号「${account.username}」吗？`,
    done: disabling ? '账号已禁用' : '账号已启用',
  }
}

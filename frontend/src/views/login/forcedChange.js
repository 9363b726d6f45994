// Why the team server asks for a new password at the first sign-in, in the dialog's one sentence.
export const FORCED_CHANGE_REASON = '您的账号仍在使用公开的初始密码，请先设置只有您知道的新密码。'

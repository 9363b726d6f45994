/** The sign-in field the cursor starts in: the account while it is empty, else the password. */
export const fieldToFocus = (form) => (form.username === '' ? 'username' : 'password')

// The one way the page reaches the back end. The host injects window.go.service.Service; each of
// its functions returns a promise that rejects with the service's own Chinese text.

export const BACKEND_NOT_READY = '后端服务未就绪，请重启软件'
export const UNKNOWN_ERROR = '未知错误'
/** The service's answer to a call whose caller is signed in no more. */
export const NOT_SIGNED_IN = '尚未登录'
/** The window event that says so, for whoever keeps the page's idea of who is signed in. */
export const SIGNED_OUT_EVENT = 'velmora:signed-out'

/** The text to show for whatever a rejected call handed back. */
export function errorText(reason) {
  if (reason === undefined || reason === null || reason === '') return UNKNOWN_ERROR
  if (typeof reason === 'string') return reason
  const message = reason?.message
  if (typeof message === 'string' && message !== '') return message
  try {
    return String(reason)
  } catch {
    // Objects without a prototype cannot be converted to text.
    return UNKNOWN_ERROR
  }
}

/**
 * Calls the named operation with the arguments unchanged and answers its value.
 * Fails with an Error whose message is the text to show the user.
 */
export async function call(name, ...args) {
  const service = window.go?.service?.Service
  const operation = service?.[name]
  if (typeof operation !== 'function') throw new Error(BACKEND_NOT_READY)
  try {
    return await operation.apply(service, args)
  } catch (reason) {
    const text = errorText(reason)
    // The team server ends a session behind the page's back (a restore, a disabled account).
    if (text === NOT_SIGNED_IN) window.dispatchEvent(new Event(SIGNED_OUT_EVENT))
    throw new Error(text)
  }
}

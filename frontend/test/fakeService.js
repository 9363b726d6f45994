// The one stand-in for the host's bridge in unit tests. It installs window.go.service.Service the way
// both hosts do, records every call, and answers each operation as the test arranged. An operation
// that was not arranged is missing, exactly as on a host that lacks it, so the call wrapper answers
// "后端服务未就绪，请重启软件" instead of the fake inventing a value.
import { vi } from 'vitest'

/**
 * Installs a fresh fake and answers it. The setup file removes it after every test.
 * `fallback(name, args)`, when given, answers every operation that was not arranged.
 */
export function installFakeService({ fallback } = {}) {
  const handlers = new Map()
  const calls = []

  const service = new Proxy(
    {},
    {
      get(_, name) {
        if (typeof name !== 'string') return undefined
        const handler = handlers.get(name) ?? (fallback && ((...args) => fallback(name, args)))
        if (!handler) return undefined
        return (...args) => {
          calls.push([name, args])
          return handler(...args)
        }
      },
    },
  )
  window.go = { service: { Service: service } }

  const fake = {
    service,
    /** Every call so far as [operation, arguments], in order. */
    calls,
    /** The argument lists of one operation's calls. */
    callsOf: (name) => calls.filter(([called]) => called === name).map(([, args]) => args),
    /** The operation answers the value. */
    answer(name, value) {
      return fake.handle(name, () => Promise.resolve(value))
    },
    /** The operation rejects with the reason, as the service does with its Chinese text. */
    fail(name, reason) {
      return fake.handle(name, () => Promise.reject(reason))
    },
    /** The operation runs the handler, which may answer a value or a promise, or throw. */
    handle(name, handler) {
      handlers.set(name, vi.fn(handler))
      return handlers.get(name)
    },
    /**
     * The operation's answers wait until the test settles them: answers a list of pending calls,
     * each with its arguments and resolve/reject, in the order the calls came in.
     */
    hold(name) {
      const pending = []
      fake.handle(
        name,
        (...args) =>
          new Promise((resolve, reject) => {
            pending.push({ args, resolve, reject })
          }),
      )
      return pending
    },
    /** Takes the operation away again. */
    remove(name) {
      handlers.delete(name)
    },
  }
  return fake
}

/** Takes the bridge away, as on a page opened without a host. */
export function removeFakeService() {
  delete window.go
}

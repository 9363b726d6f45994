// Runs the script the browser host injects into its page, in Node, against the running host,
// and checks the promises it hands out: node bridge_script_check.mjs ORIGIN SCRIPT_FILE
import assert from 'node:assert/strict'
import { webcrypto } from 'node:crypto'
import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const [origin, scriptFile] = process.argv.slice(2)
const code = readFileSync(scriptFile, 'utf8')

// The page's view of things: relative addresses resolve against the host's origin, and a browser
// sends that origin with every call.
function pageWindow(fetchImpl) {
  const window = {
    fetch: (url, init = {}) => fetchImpl(new URL(url, origin), { ...init, headers: { ...init.headers, Origin: origin } }),
    JSON,
    Object,
    Array,
    Error,
    String,
    Promise,
    // what the progress channel uses, as a browser has them
    // (Node 18, Debian 12's own, has no global crypto; its Web Crypto is the module's.)
    crypto: globalThis.crypto ?? webcrypto,
    Uint8Array,
    TextDecoder,
    setTimeout,
    AbortController,
  }
  window.window = window
  vm.runInNewContext(code, window)
  return window
}

async function rejection(promise) {
  try {
    await promise
  } catch (e) {
    return e
  }
  assert.fail('the promise resolved')
}

const page = pageWindow(fetch)
const service = page.go.service.Service

// The progress channel: a stream id of the page's own, and listening opens its event stream.
assert.match(page.go.progress.stream, /^[0-9a-f]{24}$/)
assert.notEqual(pageWindow(fetch).go.progress.stream, page.go.progress.stream)
const stopListening = await page.go.progress.listen(() => {})
assert.equal(typeof stopListening, 'function')
stopListening()
for (const name of ['Login', 'Logout', 'CurrentUserInfo', 'SelectFile', 'SetClipboard']) {
  assert.equal(typeof service[name], 'function', name)
}
assert.equal(service.SetContext, undefined)

// Success resolves with the result; an operation without a value resolves with null.
assert.deepEqual(await service.Login('admin', 'tulip4Rx'), {
  userId: 1,
  username: 'admin',
  role: 'admin',
  roleName: '管理员',
  mustChangePassword: false,
})
assert.equal(await service.Logout(), null)

// An operation's error and a refused call reject with an Error carrying the text unchanged.
const wrong = await rejection(service.Login('admin', 'nope'))
assert.ok(wrong instanceof page.Error, 'an Error of the page')
assert.equal(wrong.message, '账号或密码错误')
const refused = await rejection(service.Login('admin'))
assert.match(refused.message, /^参数个数不对/)
assert.equal((await rejection(service.CurrentUserInfo())).message, '尚未登录')

// Arguments pass as given, in order.
await service.SetClipboard('第一行\n第二行 "引号"')

// A refused request (here: the token lost on the way) rejects with a Chinese message naming the status.
const tokenless = pageWindow((url, init) => {
  const headers = { ...init.headers }
  delete headers['X-Bridge-Token']
  return fetch(url, { ...init, headers })
}).go.service.Service
const forbidden = await rejection(tokenless.CurrentUserInfo())
assert.equal(forbidden.message, '后端服务拒绝了请求（HTTP 403）')

// No host at all.
const gone = pageWindow(() => Promise.reject(new TypeError('fetch failed'))).go.service.Service
assert.equal((await rejection(gone.Logout())).message, '无法连接后端服务，请确认浏览器宿主仍在运行')

// Something other than the bridge's JSON.
const garbled = pageWindow(() => Promise.resolve(new Response('<html>', { status: 200 }))).go.service.Service
assert.equal((await rejection(garbled.Logout())).message, '后端服务的应答无法解析')

console.log('all bridge script checks passed')

// Runs the script the team server injects into its page, in Node, against a running server, and
// checks what the page gets from it: node server_script_check.mjs ORIGIN SCRIPT_FILE
// (NODE_EXTRA_CA_CERTS names the server's certificate). The browser's part is played here: one
// cookie jar, the Origin header, and a document whose file input and download link the test works.
import assert from 'node:assert/strict'
import { webcrypto } from 'node:crypto'
import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const [origin, scriptFile] = process.argv.slice(2)
const code = readFileSync(scriptFile, 'utf8')

function browser() {
  const jar = { cookie: null }
  const sent = []
  const clicked = []
  const inputs = []
  function element(tag) {
    const listeners = {}
    const el = {
      tagName: tag.toUpperCase(),
      style: {},
      files: null,
      addEventListener: (type, fn) => {
        ;(listeners[type] ??= []).push(fn)
      },
      fire: (type) => (listeners[type] ?? []).forEach((fn) => fn()),
      click: () => {
        if (el.tagName === 'A') clicked.push(el.href)
      },
      remove: () => {},
    }
    if (el.tagName === 'INPUT') inputs.push(el)
    return el
  }
  async function pageFetch(url, init = {}) {
    const headers = { ...init.headers, Origin: origin }
    if (jar.cookie) headers.Cookie = jar.cookie
    const target = new URL(url, origin)
    sent.push({ path: target.pathname, headers })
    const response = await fetch(target, { ...init, headers, duplex: 'half' })
    const setCookie = response.headers.get('set-cookie')
    if (setCookie) jar.cookie = setCookie.split(';')[0]
    return response
  }
  const window = {
    fetch: pageFetch,
    document: { createElement: element, body: { appendChild: () => {} } },
    JSON,
    Object,
    Array,
    Error,
    String,
    Promise,
    crypto: globalThis.crypto ?? webcrypto,
    Uint8Array,
    TextDecoder,
    setTimeout,
    AbortController,
    encodeURIComponent,
  }
  window.window = window
  vm.runInNewContext(code, window)
  return { window, jar, sent, clicked, inputs, fetch: pageFetch }
}

async function rejection(promise) {
  try {
    await promise
  } catch (e) {
    return e
  }
  assert.fail('the promise resolved')
}

const tab = browser()
const service = tab.window.go.service.Service
for (const name of ['Login', 'Logout', 'CurrentUserInfo', 'SelectFile', 'SaveFile', 'SelectDirectory', 'ExportCustomers']) {
  assert.equal(typeof service[name], 'function', name)
}

// Signing in: the script fetched its session first, and every call carries that session's CSRF token.
let login = await service.Login('admin', 'tulip4Rx')
if (login.mustChangePassword) await service.ChangePassword('tulip4Rx', 'Scr1pt-新密码', 'Scr1pt-新密码')
assert.equal(login.username, 'admin')
assert.equal(tab.sent[0].path, '/session')
const firstCall = tab.sent.find((r) => r.path === '/bridge/Login')
assert.match(firstCall.headers['X-CSRF-Token'], /^[0-9a-f]{64}$/)
// The sign-in gave new tokens; the script took the new CSRF token from the answer's header.
assert.equal((await service.CurrentUserInfo()).username, 'admin')
const after = tab.sent.filter((r) => r.path === '/bridge/CurrentUserInfo').pop()
assert.notEqual(after.headers['X-CSRF-Token'], firstCall.headers['X-CSRF-Token'])
assert.ok(!tab.sent.some((r) => r.path.includes(after.headers['X-CSRF-Token'])), 'no token in an address')

// Refusals reject with the server's own text.
const refused = await rejection(service.ImportCustomers('/etc/passwd'))
assert.equal(refused.message, '服务器模式下只能使用上传的文件或下载保存，不能指定服务器上的路径')

// Saving is a download: the answer's address is followed by a link the script clicks.
assert.equal(await service.SaveFile({ defaultName: '客户清单.xlsx' }), 'download:客户清单.xlsx')
assert.equal(await service.SelectDirectory({ title: '选择目录' }), 'download:')
const exported = await service.ExportCustomers(await service.SaveFile({ defaultName: '客户清单.xlsx' }))
assert.equal(exported.filePath, '客户清单.xlsx')
assert.equal(tab.clicked.length, 1)
assert.match(tab.clicked[0], /^\/download\/[0-9a-f]+$/)
const file = await tab.fetch(tab.clicked[0])
assert.equal(file.status, 200)
assert.equal(Buffer.from(await file.arrayBuffer()).subarray(0, 2).toString(), 'PK')

// Choosing a file is an upload from a file input; cancelling resolves to "".
const customerId = await service.SaveCustomer({ id: 0, name: '脚本上传客户' })
let chosen = service.SelectFile({ filters: [{ pattern: '*.pdf;*.txt', name: '文档' }] })
await new Promise((r) => setTimeout(r, 0))
let input = tab.inputs.pop()
assert.equal(input.type, 'file')
assert.equal(input.accept, '.pdf,.txt')
input.files = [Object.assign(new Blob(['报价内容']), { name: '报价单.txt' })]
input.fire('change')
const handle = await chosen
assert.match(handle, /^upload:[0-9a-f]+$/)
const uploaded = await service.UploadCustomerAttachment(customerId, handle)
assert.equal(uploaded.fileName, '报价单.txt')
assert.equal(uploaded.fileSize, Buffer.byteLength('报价内容'))
chosen = service.SelectFile({})
await new Promise((r) => setTimeout(r, 0))
tab.inputs.pop().fire('cancel')
assert.equal(await chosen, '')

// Progress reports come over the session's event stream.
const stop = await tab.window.go.progress.listen(() => {})
assert.equal(typeof stop, 'function')
stop()

// A session that ended under the page (idle): the call is refused, the script takes a new session
// and sends it once more, and the page hears that it is signed out.
tab.jar.cookie = null
assert.equal((await rejection(service.CurrentUserInfo())).message, '尚未登录')
// Signing in again, then out: the session after it is signed out.
login = await service.Login('admin', login.mustChangePassword ? 'Scr1pt-新密码' : 'tulip4Rx')
await service.Logout()
assert.equal((await rejection(service.CurrentUserInfo())).message, '尚未登录')

console.log('all server script checks passed')

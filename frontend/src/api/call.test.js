import { describe, expect, it } from 'vitest'
import { BACKEND_NOT_READY, call, errorText } from './call.js'
import { installFakeService, removeFakeService } from '../../test/fakeService.js'

describe('call', () => {
  it.each([
    ['no bridge at all', () => removeFakeService()],
    // Malformed bridges are built by hand: the fake only ever installs a well-formed one.
    ['a bridge without the service', () => (window.go = { service: {} })],
    ['a service without the operation', () => installFakeService().answer('Logout', undefined)],
    ['an operation that is not a function', () => (window.go = { service: { Service: { Login: 'Login' } } })],
  ])('fails with the not-ready text on %s', async (_, setUp) => {
    setUp()
    await expect(call('Login', 'admin', 'x')).rejects.toThrow(BACKEND_NOT_READY)
  })

  it('does not call anything when the operation is missing', async () => {
    const service = installFakeService()
    service.answer('Logout', undefined)
    await expect(call('Login')).rejects.toThrow('后端服务未就绪，请重启软件')
    expect(service.calls).toEqual([])
  })

  it('passes the arguments unchanged and answers the value', async () => {
    const record = { id: 0, name: '客户' }
    const service = installFakeService()
    service.answer('SaveCustomer', 42)
    await expect(call('SaveCustomer', record, 7)).resolves.toBe(42)
    expect(service.callsOf('SaveCustomer')).toEqual([[record, 7]])
    expect(service.callsOf('SaveCustomer')[0][0]).toBe(record)
  })

  it.each([
    ['nothing', undefined, '未知错误'],
    ['null', null, '未知错误'],
    ['the empty text', '', '未知错误'],
    ['a text', '账号或密码错误', '账号或密码错误'],
    ['an Error', new Error('尚未登录'), '尚未登录'],
    ['an Error without a message', new Error(''), 'Error'],
    ['an object with a message', { message: '记录不存在' }, '记录不存在'],
    ['a number', 404, '404'],
    ['an object without a message', { code: 1 }, '[object Object]'],
  ])('turns a rejection with %s into an Error with the right text', async (_, reason, text) => {
    installFakeService().fail('Login', reason)
    const failure = await call('Login').catch((error) => error)
    expect(failure).toBeInstanceOf(Error)
    expect(failure.message).toBe(text)
  })

  it('reports an operation that throws instead of rejecting', async () => {
    installFakeService().handle('Login', () => {
      throw new Error('第 2 个参数应为文本')
    })
    await expect(call('Login', 'admin', 1)).rejects.toThrow('第 2 个参数应为文本')
  })
})

describe('errorText', () => {
  it('survives values that cannot be turned into text', () => {
    expect(errorText(Object.create(null))).toBe('未知错误')
  })
})

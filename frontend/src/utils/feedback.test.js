// The real kit renders the toasts and the box into the test document; nothing of it is mocked.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus'
import { confirmAction, showError, showInfo, showSuccess, showWarning } from './feedback.js'

/** Retries the check until the kit's enter and leave transitions have had their say. */
const eventually = (check) => vi.waitFor(check, { timeout: 2000, interval: 20 })

const shownToasts = () =>
  [...document.querySelectorAll('.el-message')].map((element) => ({
    text: element.querySelector('.el-message__content')?.textContent,
    type: ['success', 'warning', 'info', 'error'].find((type) => element.classList.contains(`el-message--${type}`)),
  }))

const box = () => document.querySelector('.el-message-box')
const boxButtons = () => [...box().querySelectorAll('.el-message-box__btns button')].map((b) => b.textContent.trim())
const buttonOf = (text) =>
  [...box().querySelectorAll('.el-message-box__btns button')].find((b) => b.textContent.trim() === text)

afterEach(async () => {
  ElMessage.closeAll()
  await eventually(() => expect(document.querySelector('.el-message, .el-message-box')).toBeNull())
})

describe('toasts', () => {
  it.each([
    ['success', showSuccess, '客户创建成功'],
    ['warning', showWarning, '请先选择 Excel 文件'],
    ['info', showInfo, '未找到匹配的数据'],
    ['error', showError, '账号或密码错误'],
  ])('shows a %s toast with its text', async (type, show, text) => {
    show(text)
    await eventually(() => expect(shownToasts()).toEqual([{ text, type }]))
  })

  it('a new toast replaces the one still showing instead of stacking', async () => {
    showError('账号或密码错误')
    showError('账号或密码错误')
    showSuccess('欢迎回来，admin')
    await eventually(() => expect(shownToasts()).toEqual([{ text: '欢迎回来，admin', type: 'success' }]))
  })

  it('the replacing toast takes the top place, not the slot below the old one', async () => {
    showError('第一条')
    await eventually(() => expect(shownToasts()).toHaveLength(1))
    const firstTop = document.querySelector('.el-message').style.top
    showError('第二条')
    await eventually(() => expect(shownToasts()).toEqual([{ text: '第二条', type: 'error' }]))
    expect(document.querySelector('.el-message').style.top).toBe(firstTop)
  })

  it.each([
    ['an Error', new Error('记录不存在'), undefined, '记录不存在'],
    ['a text', '没有操作权限', undefined, '没有操作权限'],
    ['nothing', undefined, undefined, '未知错误'],
    ['nothing, with a fallback', undefined, '操作失败', '操作失败'],
    ['an Error without a message, with a fallback', new Error(''), '操作失败', '操作失败'],
    ['an Error with a message, with a fallback', new Error('尚未登录'), '操作失败', '尚未登录'],
  ])('an error toast of %s reads right', async (_, reason, fallback, text) => {
    showError(reason, fallback)
    await eventually(() => expect(shownToasts()).toEqual([{ text, type: 'error' }]))
  })
})

describe('confirmAction', () => {
  it('shows the title, the message and Chinese buttons, though no locale provider is around', async () => {
    const answer = confirmAction('确定要退出登录吗？', '提示')
    await eventually(() => expect(box()).not.toBeNull())
    expect(box().querySelector('.el-message-box__title').textContent.trim()).toBe('提示')
    expect(box().querySelector('.el-message-box__message').textContent.trim()).toBe('确定要退出登录吗？')
    expect(boxButtons()).toEqual(['取消', '确定'])
    expect(box().querySelector('.el-message-box__status.el-message-box-icon--warning')).not.toBeNull()
    buttonOf('取消').click()
    await expect(answer).resolves.toBe(false)
  })

  it.each([
    ['确定', true],
    ['取消', false],
  ])('"%s" answers %s', async (button, expected) => {
    const answer = confirmAction('删除后数据将被永久清除，确定继续吗？', '确认删除')
    await eventually(() => expect(box()).not.toBeNull())
    buttonOf(button).click()
    await expect(answer).resolves.toBe(expected)
  })

  it.each([
    ['an ordinary question', 'el-button--primary', {}],
    ['a destructive one', 'el-button--danger', { danger: true }],
  ])('%s has its confirming button in %s', async (_, colour, options) => {
    const answer = confirmAction('删除后数据将被永久清除，确定继续吗？', '确认删除', options)
    await eventually(() => expect(box()).not.toBeNull())
    expect(buttonOf('确定').classList).toContain(colour)
    expect(buttonOf('取消').classList).not.toContain('el-button--danger')
    buttonOf('取消').click()
    await expect(answer).resolves.toBe(false)
  })

  it('closing the box counts as cancelling', async () => {
    const answer = confirmAction('作废后该客户将不再显示在列表中（数据保留），确定继续吗？', '确认作废')
    await eventually(() => expect(box()).not.toBeNull())
    box().querySelector('.el-message-box__headerbtn').click()
    await expect(answer).resolves.toBe(false)
  })

  it('takes other button texts and kinds', async () => {
    const answer = confirmAction('恢复后当前数据将被替换', '确认恢复', { type: 'error', confirmText: '开始恢复' })
    await eventually(() => expect(box()).not.toBeNull())
    expect(boxButtons()).toEqual(['取消', '开始恢复'])
    expect(box().querySelector('.el-message-box-icon--error')).not.toBeNull()
    buttonOf('开始恢复').click()
    await expect(answer).resolves.toBe(true)
  })
})

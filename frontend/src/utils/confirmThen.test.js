// The real kit draws the box and the toasts into the test document; only the action is a stand-in.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { ElMessage, ElMessageBox } from 'element-plus'
import { confirmThen } from './confirmThen.js'

const eventually = (check) => vi.waitFor(check, { timeout: 2000, interval: 20 })

const shownToasts = () =>
  [...document.querySelectorAll('.el-message')].map((element) => ({
    text: element.querySelector('.el-message__content')?.textContent,
    type: ['success', 'warning', 'info', 'error'].find((type) => element.classList.contains(`el-message--${type}`)),
  }))
const box = () => document.querySelector('.el-message-box')
const buttonOf = (text) =>
  [...box().querySelectorAll('.el-message-box__btns button')].find((b) => b.textContent.trim() === text)

/** Starts confirmThen and waits until its box is on screen; `answer` is what it will answer. */
async function ask(options) {
  const answer = confirmThen({ message: '确定删除该日志吗？', done: '已删除', ...options })
  await eventually(() => expect(box()).not.toBeNull())
  return { answer }
}

afterEach(async () => {
  ElMessage.closeAll()
  ElMessageBox.close()
  await eventually(() => expect(document.querySelector('.el-message, .el-message-box')).toBeNull())
})

describe('confirmThen', () => {
  it('asks before acting: the action waits for "确定", then its success is shown', async () => {
    const action = vi.fn().mockResolvedValue(undefined)
    const { answer } = await ask({ action })
    expect(box().querySelector('.el-message-box__title').textContent.trim()).toBe('提示')
    expect(box().querySelector('.el-message-box__message').textContent.trim()).toBe('确定删除该日志吗？')
    expect(action).not.toHaveBeenCalled()
    buttonOf('确定').click()
    await expect(answer).resolves.toBe(true)
    expect(action).toHaveBeenCalledTimes(1)
    await eventually(() => expect(shownToasts()).toEqual([{ text: '已删除', type: 'success' }]))
  })

  it.each([
    ['"取消"', () => buttonOf('取消').click()],
    ['the close button', () => box().querySelector('.el-message-box__headerbtn').click()],
  ])('cancelled with %s: nothing is called and nothing shown', async (_, cancel) => {
    const action = vi.fn().mockResolvedValue(undefined)
    const { answer } = await ask({ action })
    cancel()
    await expect(answer).resolves.toBe(false)
    await nextTick()
    expect(action).not.toHaveBeenCalled()
    expect(shownToasts()).toEqual([])
  })

  it.each([
    ['an Error', new Error('没有操作权限'), undefined, '没有操作权限'],
    ['a text', '记录不存在', undefined, '记录不存在'],
    ['nothing', undefined, undefined, '操作失败'],
    ['an Error without a message', new Error(''), undefined, '操作失败'],
    ['nothing, with its own fallback', undefined, '恢复失败', '恢复失败'],
    ['an Error, with its own fallback', new Error('备份包已损坏'), '恢复失败', '备份包已损坏'],
  ])('a failure with %s shows its text and no success', async (_, reason, failText, text) => {
    const action = vi.fn(() => Promise.reject(reason))
    const { answer } = await ask({ action, failText })
    buttonOf('确定').click()
    await expect(answer).resolves.toBe(false)
    await eventually(() => expect(shownToasts()).toEqual([{ text, type: 'error' }]))
  })

  it('an action that throws instead of rejecting counts as failed', async () => {
    const { answer } = await ask({
      action: () => {
        throw new Error('第 1 个参数应为整数')
      },
    })
    buttonOf('确定').click()
    await expect(answer).resolves.toBe(false)
    await eventually(() => expect(shownToasts()).toEqual([{ text: '第 1 个参数应为整数', type: 'error' }]))
  })

  it('takes a title and the box options of confirmAction', async () => {
    const { answer } = await ask({
      title: '高危操作确认',
      box: { type: 'error', confirmText: '确定覆盖恢复' },
      action: () => Promise.resolve(),
      done: '数据恢复成功，请重新登录',
    })
    expect(box().querySelector('.el-message-box__title').textContent.trim()).toBe('高危操作确认')
    expect(box().querySelector('.el-message-box-icon--error')).not.toBeNull()
    buttonOf('确定覆盖恢复').click()
    await expect(answer).resolves.toBe(true)
    await eventually(() => expect(shownToasts()).toEqual([{ text: '数据恢复成功，请重新登录', type: 'success' }]))
  })
})

// Requests whose answers the test releases in any order it likes.
import { describe, expect, it, vi } from 'vitest'
import { useLatest } from './useLatest.js'

/** A request that hands out one held promise per call, to settle later by index. */
function heldRequest() {
  const held = []
  const request = vi.fn(
    (...args) =>
      new Promise((resolve, reject) => {
        held.push({ args, resolve, reject })
      }),
  )
  return { request, held }
}

function latestWith(options = {}) {
  const { request, held } = heldRequest()
  const onAnswer = vi.fn()
  const onError = vi.fn()
  const latest = useLatest(request, { onAnswer, onError, ...options })
  return { latest, request, held, onAnswer, onError }
}

describe('useLatest', () => {
  it('hands on the answer of a request that nothing overtook, with the arguments passed through', async () => {
    const { latest, request, held, onAnswer, onError } = latestWith()
    const run = latest.run('华东', 2)
    expect(request).toHaveBeenCalledWith('华东', 2)
    held[0].resolve({ list: ['华东建设'] })
    await expect(run).resolves.toBe(true)
    expect(onAnswer.mock.calls).toEqual([[{ list: ['华东建设'] }]])
    expect(onError).not.toHaveBeenCalled()
  })

  it.each([
    ['the older answer arrives last', [1, 0]],
    ['the older answer arrives first', [0, 1]],
  ])('of two overlapping requests only the newer one counts when %s', async (_, order) => {
    const { latest, held, onAnswer } = latestWith()
    const runs = [latest.run('张'), latest.run('张三')]
    for (const index of order) {
      held[index].resolve(`answer ${index}`)
      await runs[index]
    }
    expect(onAnswer.mock.calls).toEqual([['answer 1']])
    await expect(Promise.all(runs)).resolves.toEqual([false, true])
  })

  it.each([
    // what the older and the newer request do, in the order they settle; what is handed on
    ['older fails after newer answered', [['newer', 'resolve'], ['older', 'reject']], [['answer newer']], []],
    ['older answers after newer failed', [['newer', 'reject'], ['older', 'resolve']], [], ['failure newer']],
    ['older fails before newer answers', [['older', 'reject'], ['newer', 'resolve']], [['answer newer']], []],
    ['both fail, older last', [['newer', 'reject'], ['older', 'reject']], [], ['failure newer']],
  ])('%s: only the newer outcome is handed on', async (_, steps, answers, failures) => {
    const { latest, held, onAnswer, onError } = latestWith()
    const runs = { older: latest.run(), newer: latest.run() }
    const index = { older: 0, newer: 1 }
    for (const [which, how] of steps) {
      if (how === 'resolve') held[index[which]].resolve(`answer ${which}`)
      else held[index[which]].reject(new Error(`failure ${which}`))
      await runs[which]
    }
    expect(onAnswer.mock.calls).toEqual(answers)
    expect(onError.mock.calls.map(([error]) => error.message)).toEqual(failures)
  })

  it('stays busy until the newest request is over, even when an older one ends first', async () => {
    const { latest, held } = latestWith()
    expect(latest.busy.value).toBe(false)
    const first = latest.run()
    const second = latest.run()
    expect(latest.busy.value).toBe(true)
    held[0].resolve('old')
    await first
    expect(latest.busy.value).toBe(true)
    held[1].reject(new Error('尚未登录'))
    await second
    expect(latest.busy.value).toBe(false)
  })

  it('sets the busy flag it is given', async () => {
    const busy = { value: false }
    const { latest, held } = latestWith({ busy })
    const run = latest.run()
    expect(busy.value).toBe(true)
    held[0].resolve()
    await run
    expect(busy.value).toBe(false)
  })

  it('answers one after the other as long as they do not overlap', async () => {
    const { latest, held, onAnswer } = latestWith()
    for (const answer of ['甲', '乙', '丙']) {
      const run = latest.run()
      held.at(-1).resolve(answer)
      await expect(run).resolves.toBe(true)
    }
    expect(onAnswer.mock.calls).toEqual([['甲'], ['乙'], ['丙']])
  })

  it('discard drops what is still running and is no longer busy', async () => {
    const { latest, held, onAnswer, onError } = latestWith()
    const answered = latest.run()
    const failed = latest.run()
    latest.discard()
    expect(latest.busy.value).toBe(false)
    held[1].reject(new Error('查询失败'))
    held[0].resolve('late')
    await expect(Promise.all([answered, failed])).resolves.toEqual([false, false])
    expect(onAnswer).not.toHaveBeenCalled()
    expect(onError).not.toHaveBeenCalled()
    expect(latest.busy.value).toBe(false)
  })

  it('a run after discard counts again', async () => {
    const { latest, held, onAnswer } = latestWith()
    latest.discard()
    const run = latest.run()
    held[0].resolve('新')
    await expect(run).resolves.toBe(true)
    expect(onAnswer.mock.calls).toEqual([['新']])
  })

  it('a request that throws at once and an onAnswer that throws both reach onError', async () => {
    const onError = vi.fn()
    const thrown = new Error('第 1 个参数应为整数')
    const refusing = useLatest(() => {
      throw thrown
    }, { onError })
    await expect(refusing.run()).resolves.toBe(true)
    const broken = new Error('bad answer')
    const showing = useLatest(() => Promise.resolve(1), {
      onAnswer: () => {
        throw broken
      },
      onError,
    })
    await showing.run()
    expect(onError.mock.calls).toEqual([[thrown], [broken]])
  })

  it('without onError the newest failure rejects its run; an overtaken one does not', async () => {
    const { request, held } = heldRequest()
    const latest = useLatest(request)
    const older = latest.run()
    const newer = latest.run()
    held[0].reject(new Error('旧的失败'))
    await expect(older).resolves.toBe(false)
    held[1].reject(new Error('新的失败'))
    await expect(newer).rejects.toThrow('新的失败')
    expect(latest.busy.value).toBe(false)
  })
})

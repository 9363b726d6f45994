// The removal of a customer or a project as both screens of each offer it: the words follow the
// signed-in user's role, and the one operation is called only after "确定".
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { ElMessage, ElMessageBox } from 'element-plus'
import { removalWording, useRemoval } from './useRemoval.js'
import { useUserStore } from '@/stores/user.js'
import { installFakeService } from '../../test/fakeService.js'

const admin = { userId: 1, username: 'admin', role: 'admin', roleName: '管理员' }
const staff = { userId: 2, username: 'lisi', role: 'staff', roleName: '普通员工' }

const box = () => document.querySelector('.el-message-box')
const boxButton = (text) => [...(box()?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === text)
const toastTexts = () => [...document.querySelectorAll('.el-message .el-message__content')].map((e) => e.textContent)

beforeEach(() => setActivePinia(createPinia()))
afterEach(async () => {
  ElMessage.closeAll()
  ElMessageBox.close()
  await vi.waitFor(() => expect(document.querySelector('.el-message, .el-message-box')).toBeNull())
})

describe('removal wording', () => {
  it.each([
    ['customer', true, { action: '删除', title: '确认删除', done: '客户已删除' }, '永久清除'],
    ['customer', false, { action: '作废', title: '确认作废', done: '客户已作废' }, '数据保留'],
    ['project', true, { action: '删除', title: '确认删除', done: '项目已删除' }, '永久清除'],
    ['project', false, { action: '作废', title: '确认作废', done: '项目已作废' }, '数据保留'],
  ])('a %s removed by an administrator (%s) reads %j', (kind, isAdmin, wording, warning) => {
    expect(removalWording(kind, isAdmin)).toMatchObject(wording)
    expect(removalWording(kind, isAdmin).message).toContain(warning)
  })
})

describe('useRemoval', () => {
  it.each([
    ['customer', admin, 'DeleteCustomer', '确认删除', '客户已删除'],
    ['customer', staff, 'DeleteCustomer', '确认作废', '客户已作废'],
    ['project', admin, 'DeleteProject', '确认删除', '项目已删除'],
    ['project', staff, 'DeleteProject', '确认作废', '项目已作废'],
  ])('a %s for %o: asks, calls %s with the id only after "确定", then says so', async (kind, user, operation, title, done) => {
    const service = installFakeService()
    service.answer(operation, undefined)
    useUserStore().applyUser(user)
    const removal = useRemoval(kind)

    const removed = removal.remove(12)
    await vi.waitFor(() => expect(box()?.querySelector('.el-message-box__title').textContent.trim()).toBe(title))
    expect(service.calls).toEqual([])
    boxButton('确定').click()

    await expect(removed).resolves.toBe(true)
    expect(service.calls).toEqual([[operation, [12]]])
    await vi.waitFor(() => expect(toastTexts()).toEqual([done]))
  })

  it('follows the role when the user changes', () => {
    useUserStore().applyUser(staff)
    const { wording } = useRemoval('customer')
    expect(wording.value.action).toBe('作废')
    useUserStore().applyUser(admin)
    expect(wording.value.action).toBe('删除')
  })

  it('a refusal is shown and answers false', async () => {
    installFakeService().fail('DeleteProject', '没有操作权限')
    useUserStore().applyUser(staff)
    const removed = useRemoval('project').remove(7)
    await vi.waitFor(() => expect(boxButton('确定')).toBeDefined())
    boxButton('确定').click()
    await expect(removed).resolves.toBe(false)
    await vi.waitFor(() => expect(toastTexts()).toEqual(['没有操作权限']))
  })
})

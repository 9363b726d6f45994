import { describe, expect, it } from 'vitest'
import { isEntryActive, sideEntries } from './navigation.js'

const activeLabels = (path) => sideEntries.filter((entry) => isEntryActive(path, entry.path)).map((e) => e.label)

describe('sidebar', () => {
  it('lists the entries in order', () => {
    expect(sideEntries.map((entry) => [entry.path, entry.label])).toEqual([
      ['/dashboard', '首页仪表盘'],
      ['/customers', '客户档案'],
      ['/projects', '项目台账'],
      ['/tools', '系统工具'],
      ['/about', '关于'],
    ])
  })

  it.each([
    ['/dashboard', ['首页仪表盘']],
    ['/customers', ['客户档案']],
    ['/customers/12', ['客户档案']],
    ['/projects/7', ['项目台账']],
    ['/projectsx', []],
    ['/projects-old/7', []],
    ['/login', []],
    ['/', []],
  ])('on %s marks %j', (path, labels) => {
    expect(activeLabels(path)).toEqual(labels)
  })
})

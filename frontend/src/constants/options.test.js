import { describe, expect, it } from 'vitest'
import {
  CUSTOMER_LEVELS,
  CUSTOMER_TYPES,
  DEFAULT_CUSTOMER_LEVEL,
  DEFAULT_CUSTOMER_TYPE,
  DEFAULT_FOLLOW_TYPE,
  DEFAULT_PROJECT_STATE,
  FOLLOW_TYPES,
  PROJECT_STATES,
  asOptions,
  levelTag,
  projectStateTagType,
} from './options.js'

describe('option lists', () => {
  // The service refuses any other value, and the screens offer them in exactly this order.
  it.each([
    ['customer types', CUSTOMER_TYPES, ['潜在客户', '工程客户', '商贸客户', '维保客户'], DEFAULT_CUSTOMER_TYPE, '潜在客户'],
    ['customer levels', CUSTOMER_LEVELS, ['A', 'B', 'C'], DEFAULT_CUSTOMER_LEVEL, 'C'],
    ['project states', PROJECT_STATES, ['洽谈中', '执行中', '已完工', '暂停'], DEFAULT_PROJECT_STATE, '洽谈中'],
    ['follow-up types', FOLLOW_TYPES, ['电话', '微信', '上门'], DEFAULT_FOLLOW_TYPE, '电话'],
  ])('%s are offered in order, with the service default', (_, list, expected, fallback, expectedDefault) => {
    expect(list).toEqual(expected)
    expect(fallback).toBe(expectedDefault)
    expect(list).toContain(fallback)
  })

  it('cannot be changed by a screen that sorts or pushes onto them', () => {
    expect(() => CUSTOMER_TYPES.push('其他')).toThrow(TypeError)
    expect(() => PROJECT_STATES.sort()).toThrow(TypeError)
    expect(PROJECT_STATES).toEqual(['洽谈中', '执行中', '已完工', '暂停'])
  })

  it('become select options with label and value alike', () => {
    expect(asOptions(FOLLOW_TYPES)).toEqual([
      { label: '电话', value: '电话' },
      { label: '微信', value: '微信' },
      { label: '上门', value: '上门' },
    ])
  })
})

describe('tags', () => {
  it.each([
    ['A', 'primary', 'A'],
    ['B', 'warning', 'B'],
    ['C', 'info', 'C'],
    ['', 'info', 'C'],
    ['b', 'info', 'C'],
    [undefined, 'info', 'C'],
  ])('level %j shows %s %s', (level, type, text) => {
    expect(levelTag(level)).toEqual({ type, text })
  })

  it.each([
    ['已完工', 'success'],
    ['执行中', 'primary'],
    ['暂停', 'warning'],
    ['洽谈中', 'info'],
    ['作废', 'info'],
    ['toString', 'info'],
    [undefined, 'info'],
  ])('project state %j is a %s tag', (state, type) => {
    expect(projectStateTagType(state)).toBe(type)
  })
})

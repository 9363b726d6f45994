import { describe, expect, it } from 'vitest'
import { runtimeEnvironmentText } from './runtimeEnvironment.js'

const WEBKITGTK_UA =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15'
const CHROMIUM_UA =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/140.0.0.0 Safari/537.36'
const WEBVIEW2_UA =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0'
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15'
const ANDROID_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36'

describe('runtimeEnvironmentText', () => {
  it.each([
    ['the program window on Linux', { platform: 'Linux x86_64', userAgent: WEBKITGTK_UA }, 'Linux'],
    ['Chromium on Linux', { platform: 'Linux x86_64', userAgent: CHROMIUM_UA }, 'Linux'],
    ['a web view on Windows', { platform: 'Win32', userAgent: WEBVIEW2_UA }, 'Windows 10 / Windows 11'],
    ['client hints naming Windows', { userAgentData: { platform: 'Windows' }, platform: '', userAgent: '' }, 'Windows 10 / Windows 11'],
    ['a Mac', { platform: 'MacIntel', userAgent: MAC_UA }, 'macOS'],
    ['an empty platform, told by the user agent', { platform: '', userAgent: WEBKITGTK_UA }, 'Linux'],
    ['Android, which also says Linux', { platform: 'Linux armv81', userAgent: ANDROID_UA }, '本机桌面操作系统'],
    ['nothing to go by', { platform: '', userAgent: '' }, '本机桌面操作系统'],
    ['no navigator', null, '本机桌面操作系统'],
    ['an unknown system', { platform: 'Haiku', userAgent: 'Mozilla/5.0 (Haiku)' }, '本机桌面操作系统'],
    ['a text that merely contains "win"', { platform: '', userAgent: 'Mozilla/5.0 (Darwin; Twin)' }, '本机桌面操作系统'],
  ])('on %s reads %j', (_, nav, text) => {
    expect(runtimeEnvironmentText(nav)).toBe(text)
  })
})

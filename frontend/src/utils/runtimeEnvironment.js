// The page cannot ask the host which system it runs on; the web view's own description of itself
// (platform and user-agent text) names the family, which is all the about screen shows.

export const WINDOWS_TEXT = 'Windows 10 / Windows 11'
export const NEUTRAL_TEXT = '本机桌面操作系统'

const families = [
  // Order matters: Android and ChromeOS user agents also say "Linux".
  [/android|cros/i, null],
  [/windows|win32|win64/i, WINDOWS_TEXT],
  [/mac/i, 'macOS'],
  [/linux|x11/i, 'Linux'],
]

/** The text of "运行环境" for the web view described by `nav` (the page's navigator). */
export function runtimeEnvironmentText(nav = globalThis.navigator) {
  const described = [nav?.userAgentData?.platform, nav?.platform, nav?.userAgent]
    .filter((text) => typeof text === 'string')
    .join(' ')
  const family = families.find(([pattern]) => pattern.test(described))
  return family?.[1] ?? NEUTRAL_TEXT
}

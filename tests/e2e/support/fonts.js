// Which installed font families Chromium actually drew an element's text with, as its developer
// tools report them: a fallback to a second family shows here, however alike the two may look.
export async function drawnFontFamilies(page, selector) {
  const cdp = await page.context().newCDPSession(page)
  try {
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 })
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
    if (!nodeId) throw new Error(`nothing matches ${selector}`)
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
    return [...new Set(fonts.map((font) => font.familyName))]
  } finally {
    await cdp.detach()
  }
}

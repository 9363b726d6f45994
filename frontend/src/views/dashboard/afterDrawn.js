// Waits until the page has drawn what it was last given and has a moment to spare: past the next
// frame, then in an idle period. WebKit has no idle callbacks; there a timer after the frame runs
// once the frame is painted, which is what matters.
export function afterDrawn() {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 200 })
      else setTimeout(resolve)
    }),
  )
}

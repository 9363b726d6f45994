// The signal "the answer is drawn" for the list benchmarks: the page's bridge answers are noted as
// they arrive (the browser host's transport is fetch), and an action counts as drawn once the
// answer to the call it made has arrived, the table holds exactly that answer's rows (the first
// and the last row's names among them) and a frame has been painted after that. A pager or a page
// number that changes at the click, before any answer, is no sign of anything; the kit's loading
// cover fades out over 0.3 s of its own after the rows are there, which is not counted.

/** Installs the note-taking before any page script runs; call once per browser context. */
export async function noteBridgeAnswers(context) {
  await context.addInitScript(() => {
    const original = window.fetch.bind(window)
    window.__velmoraAnswers = []
    window.fetch = async (input, init) => {
      const response = await original(input, init)
      const url = typeof input === 'string' ? input : input.url
      const at = url.indexOf('/bridge/')
      if (at >= 0) {
        const op = url.slice(at + '/bridge/'.length)
        response
          .clone()
          .json()
          .then((body) => window.__velmoraAnswers.push({ op, body, at: performance.now() }))
          .catch(() => {})
      }
      return response
    }
  })
}

/**
 * Runs `action` (in the test process) and answers the page-clock milliseconds until the answer to
 * its `op` call is drawn in the table under `root`, `name(row)` giving the text a row must show.
 */
export async function timeDrawn(page, { root, op, name }, action) {
  const start = await page.evaluate(() => {
    window.__velmoraAnswers.length = 0
    return performance.now()
  })
  await action()
  const handle = await page.waitForFunction(
    ({ root, op, name }) => {
      const answer = window.__velmoraAnswers.findLast((a) => a.op === op)
      if (!answer) return false
      const list = answer.body?.result?.list ?? answer.body?.list ?? answer.body?.value?.list
      if (!Array.isArray(list)) return false
      const rows = [...document.querySelectorAll(`${root} .el-table__body-wrapper tbody tr`)]
      if (rows.length !== list.length) return false
      if (list.length > 0 && !rows[0].textContent.includes(list[0][name])) return false
      return list.length < 2 || rows.at(-1).textContent.includes(list.at(-1)[name])
    },
    { root, op, name },
    { polling: 'raf' },
  )
  await handle.dispose()
  // rAF runs before its frame is painted; the task after it runs once that frame is out.
  const drawn = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))))
  return drawn - start
}

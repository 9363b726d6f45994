// What the page shows wrongly of its amounts: every visible figure marked as money (table cells of
// the money columns, tiles, facts) that breaks over more than one line or is wider than its box
// (cut or ellipsised). Answers the problems as texts and how many figures were looked at.
export function moneyProblems(page) {
  return page.evaluate(() => {
    const problems = []
    let looked = 0
    const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden'
    for (const figure of document.querySelectorAll('.money')) {
      if (!shown(figure) || figure.textContent.trim() === '') continue
      looked += 1
      const text = figure.textContent.trim()
      // A line break inside the figure shows as text boxes on more than one line.
      const range = document.createRange()
      range.selectNodeContents(figure)
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)))
      if (lines.size > 1) problems.push(`${text}: on ${lines.size} lines`)
      // The box that would cut it: a table cell's, or the figure's own.
      const box = figure.closest('.cell') ?? figure
      if (box.scrollWidth > box.clientWidth) problems.push(`${text}: cut (${box.scrollWidth} px in ${box.clientWidth} px)`)
      const cellBox = figure.closest('td')
      if (cellBox && figure.getBoundingClientRect().right > cellBox.getBoundingClientRect().right + 0.5) {
        problems.push(`${text}: runs out of its cell`)
      }
    }
    return { problems, looked }
  })
}

// The kit's style entry points (element-plus/es/components/*/style/css) are plain modules that import
// .css files. Vitest hands the kit to Node unprocessed, and Node cannot load a style sheet, so in
// unit tests every .css import becomes an empty module: tests look at markup, not at styles.
export async function load(url, context, nextLoad) {
  if (url.endsWith('.css')) return { format: 'module', source: '', shortCircuit: true }
  return nextLoad(url, context)
}

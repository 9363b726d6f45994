// The charting library as the home screen uses it: only bar charts with their grid, axes, legend
// and tooltip, drawn on a canvas. Imported on demand by the charts, so it is a chunk of its own
// that the sign-in and every other screen never load.
import { init, use } from 'echarts/core'
import { BarChart } from 'echarts/charts'
import { GridComponent, LegendComponent, TooltipComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'

use([BarChart, GridComponent, LegendComponent, TooltipComponent, CanvasRenderer])

export { init }

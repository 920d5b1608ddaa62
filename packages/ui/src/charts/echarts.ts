// Only the chart kinds and parts the widgets use, so the page stays small.
import { init as createChart, use, type EChartsType } from 'echarts/core';
import { BarChart, PieChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import { CanvasRenderer } from 'echarts/renderers';

let registered = false;

/**
 * Creates a chart in the element. The parts are registered on first use
 * rather than at load: the package is marked free of side effects, so a
 * bundler may drop a registration that stands on its own.
 */
export function init(dom: HTMLElement): EChartsType {
  if (!registered) {
    use([BarChart, PieChart, GridComponent, LegendComponent, TitleComponent, TooltipComponent, CanvasRenderer]);
    registered = true;
  }
  return createChart(dom);
}

export type { EChartsType };

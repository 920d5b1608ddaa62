import { graphColors } from '../graph-colors';

export const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
export const STACKED_SERIES = ['Customer Meetings', 'Collaboration', 'Admin tasks', 'Learning', 'Quarterly planning'];
export const PLACEHOLDER_ROWS: number[][] = [
  [100, 302, 301, 334, 390, 330, 320],
  [320, 132, 101, 134, 90, 230, 210],
  [220, 182, 191, 234, 290, 330, 310],
  [150, 212, 201, 154, 190, 330, 410],
  [820, 832, 901, 934, 1290, 1330, 1320],
];

export interface NamedValue {
  value: number;
  name: string;
}

/** Each value as its share of its weekday's total (0 when the total is not positive). */
export function weekdayShares(rows: number[][]): number[][] {
  const totals = WEEKDAYS.map((_, day) => rows.reduce((sum, row) => sum + (row[day] ?? 0), 0));
  return rows.map((row) => WEEKDAYS.map((_, day) => (totals[day] <= 0 ? 0 : (row[day] ?? 0) / totals[day])));
}

export function shareLabel(share: number): string {
  return `${Math.round(share * 1000) / 10}%`;
}

export function categoryChartOption(title: string, data: NamedValue[]) {
  return {
    title: { text: title, left: 'center' },
    tooltip: { trigger: 'item' },
    legend: { bottom: '5%', left: 'center' },
    color: [...graphColors],
    series: [
      {
        name: 'Time spent',
        type: 'pie',
        radius: ['40%', '70%'],
        top: '5%',
        bottom: '20%',
        itemStyle: { borderRadius: 10, borderColor: '#fff', borderWidth: 2 },
        label: { show: false },
        labelLine: { show: false },
        emphasis: { scale: false, label: { show: false } },
        data,
      },
    ],
  };
}

export function stackedBarChartOption(title: string, rows: number[][]) {
  const shares = weekdayShares(rows);
  return {
    title: { text: title, left: 'center' },
    legend: { bottom: '5%', left: 'center', selectedMode: false },
    grid: { left: 50, right: 50, top: 50, bottom: 100 },
    color: [...graphColors],
    xAxis: { type: 'category', data: WEEKDAYS },
    yAxis: { type: 'value' },
    series: STACKED_SERIES.map((name, i) => ({
      name,
      type: 'bar',
      stack: 'total',
      barWidth: '60%',
      label: { show: false, formatter: (p: { value: number }) => shareLabel(p.value) },
      data: shares[i] ?? WEEKDAYS.map(() => 0),
    })),
  };
}

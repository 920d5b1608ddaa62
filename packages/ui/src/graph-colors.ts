export const graphColors = ['#6db6d1', '#ffffff', '#e6e8e6', '#ced0ce', '#a0a1a3'] as const;

/** Colour of one chart item, cycling through `graphColors`. */
export function graphColorChooser(params: { dataIndex: number }): string {
  return graphColors[params.dataIndex % graphColors.length];
}

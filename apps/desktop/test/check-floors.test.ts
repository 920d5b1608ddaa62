// The floor check run as `make test` runs it, over a small repository tree
// with one package per case.
import { beforeAll, afterAll, describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../../scripts/check-floors.mjs');

// A package with three floors (two features side by side in the middle) and
// its root index on top. Paths are inside the package.
const FLOORS = JSON.stringify({ root: 'src', floors: [['low'], ['mid-a', 'mid-b'], ['high']], top: ['index.ts'] });
const BASE: Record<string, string> = {
  'src/index.ts': "export * from './high/b';\n",
  'src/low/index.ts': 'export const low = 1;\nexport type T = number;\n',
  'src/mid-b/y.ts': 'export const y = 1;\n',
  'src/high/b.ts': "import { low } from '../low';\nexport const b = low;\nexport type B = number;\n",
  'src/high/View.svelte': '<p>view</p>\n',
};

interface Case {
  name: string;
  files: Record<string, string>;
  /** Expected lines; `~` stands for the package's folder. */
  faults: string[];
  withoutFloors?: boolean;
}

const roots: string[] = [];
afterAll(() => roots.forEach((root) => fs.rmSync(root, { recursive: true, force: true })));

/** Writes one package per case (packages/c0, c1, ...) and runs the check over them all. */
function check(cases: Omit<Case, 'name'>[]): { status: number | null; lines: string[] } {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'floors-'));
  roots.push(root);
  cases.forEach(({ files, withoutFloors }, i) => {
    const pkg = path.join(root, 'packages', `c${i}`);
    const manifest = { name: '@demo/pkg', exports: { '.': './src/index.ts', './low': './src/low/index.ts' } };
    const tree = {
      'package.json': JSON.stringify(manifest),
      ...(withoutFloors ? {} : { 'floors.json': FLOORS }),
      ...BASE,
      ...files,
    };
    for (const [file, text] of Object.entries(tree)) {
      fs.mkdirSync(path.dirname(path.join(pkg, file)), { recursive: true });
      fs.writeFileSync(path.join(pkg, file), text);
    }
  });
  const run = spawnSync(process.execPath, [SCRIPT, root], { encoding: 'utf8' });
  expect(run.stderr).toBe('');
  return { status: run.status, lines: run.stdout.split('\n').filter(Boolean) };
}

describe('the floor check', () => {
  it('passes a tree whose imports all run down', () => {
    expect(check([{ files: {}, faults: [] }])).toEqual({ status: 0, lines: [] });
  });

  const cases: Case[] = [
    {
      name: 'an upward import',
      files: { 'src/low/a.ts': "import { b } from '../high/b';\nexport const a = b;\n" },
      faults: [`~/src/low/a.ts: imports ../high/b (floor low → floor high)`],
    },
    {
      name: 'a sideways import between features of one floor',
      files: { 'src/mid-a/x.ts': "import { y } from '../mid-b/y';\nexport const x = y;\n" },
      faults: [`~/src/mid-a/x.ts: imports ../mid-b/y (floor mid-a → floor mid-b)`],
    },
    {
      name: 'a type-only import downward (allowed), one upward (not)',
      files: {
        'src/mid-a/x.ts': "import type { T } from '../low';\nexport const x: T = 1;\n",
        'src/low/t.ts': "import type { B } from '../high/b';\nexport const t: B = 1;\n",
      },
      faults: [`~/src/low/t.ts: imports ../high/b (floor low → floor high)`],
    },
    {
      name: 'a re-export upward, and a file of the package importing its own root by name',
      files: {
        'src/low/a.ts': "export { b } from '../high/b';\n",
        'src/mid-a/x.ts':
          "import { low } from '@demo/pkg/low';\nimport { b } from '@demo/pkg';\nexport const x = low + b;\n",
      },
      faults: [
        `~/src/low/a.ts: imports ../high/b (floor low → floor high)`,
        `~/src/mid-a/x.ts: imports @demo/pkg (floor mid-a → floor top)`,
      ],
    },
    {
      name: "imports in a component's script blocks, and a test file held to its folder (its harness beside the root aside)",
      files: {
        'src/low/W.svelte':
          "<script module lang=\"ts\">\n  import { b } from '../high/b';\n</script>\n<!-- <script>import '../mid-b/y';</script> -->\n<script lang=\"ts\">\n  import View from '../high/View.svelte';\n</script>\n<View />{b}\n",
        'src/low/w.test.ts':
          "import { y } from '../mid-b/y';\nimport { low } from './index';\nimport { h } from '../../test/harness';\nexport const w = y + low + h;\n",
        'test/harness.ts': "import { b } from '../src/high/b';\nexport const h = b;\n",
      },
      faults: [
        `~/src/low/W.svelte: imports ../high/b (floor low → floor high)`,
        `~/src/low/W.svelte: imports ../high/View.svelte (floor low → floor high)`,
        `~/src/low/w.test.ts: imports ../mid-b/y (floor low → floor mid-b)`,
      ],
    },
    {
      name: 'a dynamic import upward',
      files: { 'src/low/lazy.ts': "export const view = () => import('../high/View.svelte');\n" },
      faults: [`~/src/low/lazy.ts: imports ../high/View.svelte (floor low → floor high)`],
    },
    {
      name: 'a value cycle inside one folder',
      files: {
        'src/low/a.ts': "import { c } from './c';\nexport const a = () => c;\n",
        'src/low/c.ts': "import { a } from './a';\nexport const c = () => a;\n",
      },
      faults: [`cycle: ~/src/low/a.ts → ~/src/low/c.ts → ~/src/low/a.ts`],
    },
    {
      name: 'a cycle broken by a dynamic import, one of types only, and a component importing itself',
      files: {
        'src/low/a.ts': "import { c } from './c';\nexport const a = () => c;\n",
        'src/low/c.ts': "export const c = () => import('./a');\n",
        'src/low/d.ts': "import type { E } from './e';\nexport type D = E[];\n",
        'src/low/e.ts': "import type { D } from './d';\nexport type E = number;\nexport type DE = D | E;\n",
        'src/low/f.ts': "export type { G } from './g';\nexport type F = number;\n",
        'src/low/g.ts': "export type { F } from './f';\nexport type G = string;\n",
        'src/low/Tree.svelte': '<script lang="ts">\n  import Tree from \'./Tree.svelte\';\n</script>\n<Tree />\n',
      },
      faults: [],
    },
    {
      name: 'a file in no listed folder',
      files: { 'src/stray.ts': 'export const stray = 1;\n' },
      faults: [`~/src/stray.ts: unplaced (in no floor of ~/floors.json)`],
    },
    {
      name: 'a package without floors, checked for cycles only',
      withoutFloors: true,
      files: {
        'src/low/up.ts': "import { b } from '../high/b';\nexport const up = b;\n",
        'src/a.ts': "import { b } from './deep/b';\nexport const a = () => b;\n",
        'src/deep/b.ts': "import { a } from '../a';\nexport const b = () => a;\n",
      },
      faults: ['cycle: ~/src/a.ts → ~/src/deep/b.ts → ~/src/a.ts'],
    },
  ];
  let found: ReturnType<typeof check>;
  beforeAll(() => {
    found = check(cases);
  });

  it('exits 1 when it reports anything', () => {
    expect(found.status).toBe(1);
  });

  it.each(cases.map((c, i) => ({ ...c, pkg: `packages/c${i}` })))('$name', ({ faults, pkg }) => {
    const own = found.lines.filter((line) => line.includes(`${pkg}/`));
    expect(own).toEqual(faults.map((line) => line.replaceAll('~', pkg)));
  });
});

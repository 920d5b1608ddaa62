#!/usr/bin/env node
// Checks that imports run one way: every package or app with a floors.json
// may import only its own folder or lower floors, and no package has a cycle
// of value imports. Prints one line per fault and exits 1 if there is any.
//
//   node scripts/check-floors.mjs [repository root]
//
// Imports are read with the TypeScript parser (for .svelte files, from their
// <script> blocks). `import type` / `export type` and `typeof import()` count
// for floors but not for cycles; so does a dynamic `import()`, which is how a
// lazily loaded view breaks a cycle.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const PACKAGE_FOLDERS = ['packages', 'apps'];
const SOURCE_EXTENSIONS = ['.ts', '.mts', '.cts', '.tsx', '.js', '.mjs', '.cjs', '.jsx', '.svelte'];
// Tried in order when a relative import leaves out the extension.
const RESOLVE_SUFFIXES = ['', '.ts', '.svelte.ts', '.tsx', '.js', '.mjs', '.svelte', '.d.ts', '/index.ts', '/index.js'];
const SKIPPED_FOLDERS = new Set(['node_modules', 'build', 'dist']);

const toPosix = (p) => p.split(path.sep).join('/');

function isSourceFile(name) {
  return SOURCE_EXTENSIONS.some((ext) => name.endsWith(ext));
}

function listFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.') || SKIPPED_FOLDERS.has(entry.name)) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...listFiles(full));
    else if (entry.isFile() && isSourceFile(entry.name)) out.push(full);
  }
  return out;
}

/** The script blocks of a Svelte component, with markup comments left out. */
function svelteScripts(text) {
  const withoutComments = text.replace(/<!--[\s\S]*?-->/g, '');
  const blocks = [];
  for (const match of withoutComments.matchAll(/<script(?:\s[^>]*)?>([\s\S]*?)<\/script\s*>/gi)) {
    blocks.push(match[1]);
  }
  return blocks.join('\n;\n');
}

/**
 * The module specifiers a file names, each with its kind: 'value' (loaded
 * with the importer), 'type' (erased), or 'dynamic' (loaded on call).
 */
export function importsOf(text, fileName) {
  const source = fileName.endsWith('.svelte') ? svelteScripts(text) : text;
  const declarationOnly = fileName.endsWith('.d.ts');
  const sf = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, false, ts.ScriptKind.TS);
  const found = [];
  const add = (literal, kind) => found.push({ specifier: literal.text, kind: declarationOnly ? 'type' : kind });
  const visit = (node) => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
      add(node.moduleSpecifier, node.importClause?.isTypeOnly ? 'type' : 'value');
    } else if (ts.isExportDeclaration(node) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      add(node.moduleSpecifier, node.isTypeOnly ? 'type' : 'value');
    } else if (
      ts.isImportEqualsDeclaration(node) &&
      ts.isExternalModuleReference(node.moduleReference) &&
      ts.isStringLiteral(node.moduleReference.expression)
    ) {
      add(node.moduleReference.expression, node.isTypeOnly ? 'type' : 'value');
    } else if (
      ts.isCallExpression(node) &&
      node.expression.kind === ts.SyntaxKind.ImportKeyword &&
      node.arguments.length > 0 &&
      ts.isStringLiteralLike(node.arguments[0])
    ) {
      add(node.arguments[0], 'dynamic');
    } else if (
      ts.isImportTypeNode(node) &&
      ts.isLiteralTypeNode(node.argument) &&
      ts.isStringLiteral(node.argument.literal)
    ) {
      add(node.argument.literal, 'type');
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

function firstExisting(base) {
  for (const suffix of RESOLVE_SUFFIXES) {
    const candidate = base + suffix;
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  // `./x.js` written for a `./x.ts` source.
  const js = /\.(m|c)?js$/.exec(base);
  if (js) {
    const candidate = base.slice(0, -js[0].length) + (js[1] ? `.${js[1]}ts` : '.ts');
    if (fs.existsSync(candidate)) return candidate;
  }
  return undefined;
}

/** The first path a package `exports` target names, whatever the conditions. */
function exportTarget(target) {
  if (typeof target === 'string') return target;
  if (Array.isArray(target)) {
    for (const item of target) {
      const found = exportTarget(item);
      if (found) return found;
    }
    return undefined;
  }
  if (target && typeof target === 'object') {
    for (const key of ['svelte', 'import', 'default', 'types']) {
      const found = key in target ? exportTarget(target[key]) : undefined;
      if (found) return found;
    }
    for (const value of Object.values(target)) {
      const found = exportTarget(value);
      if (found) return found;
    }
  }
  return undefined;
}

/** Where `name/sub` leads inside the package, through its `exports`. */
function resolveSelfReference(pkg, subpath) {
  const { exports } = pkg.manifest;
  let target;
  if (exports === undefined) {
    target = subpath === '.' ? (pkg.manifest.main ?? 'index.js') : subpath;
  } else if (typeof exports === 'string' || Array.isArray(exports)) {
    target = subpath === '.' ? exportTarget(exports) : undefined;
  } else {
    const keys = Object.keys(exports);
    const map = keys.length > 0 && keys.every((k) => k.startsWith('.')) ? exports : { '.': exports };
    if (subpath in map) target = exportTarget(map[subpath]);
    else {
      for (const [key, value] of Object.entries(map)) {
        const star = key.indexOf('*');
        if (star < 0) continue;
        const [head, tail] = [key.slice(0, star), key.slice(star + 1)];
        if (subpath.startsWith(head) && subpath.endsWith(tail) && subpath.length >= key.length - 1) {
          const middle = subpath.slice(head.length, subpath.length - tail.length);
          target = exportTarget(value)?.replaceAll('*', middle);
          break;
        }
      }
    }
  }
  if (target === undefined) return undefined;
  const base = path.resolve(pkg.dir, target);
  return firstExisting(base) ?? base;
}

/** The file an import leads to inside the package, or undefined when it leaves it. */
function resolveImport(pkg, fromFile, specifier) {
  if (specifier.startsWith('.') || specifier.startsWith('/')) {
    const base = path.resolve(path.dirname(fromFile), specifier);
    const file = firstExisting(base) ?? base;
    return file.startsWith(pkg.dir + path.sep) ? file : undefined;
  }
  const name = pkg.manifest.name;
  if (name && (specifier === name || specifier.startsWith(name + '/'))) {
    return resolveSelfReference(pkg, '.' + specifier.slice(name.length));
  }
  return undefined;
}

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function loadPackages(repoRoot) {
  const packages = [];
  for (const group of PACKAGE_FOLDERS) {
    const groupDir = path.join(repoRoot, group);
    if (!fs.existsSync(groupDir)) continue;
    for (const entry of fs.readdirSync(groupDir, { withFileTypes: true })) {
      const dir = path.join(groupDir, entry.name);
      const manifestFile = path.join(dir, 'package.json');
      if (!entry.isDirectory() || !fs.existsSync(manifestFile)) continue;
      const floorsFile = path.join(dir, 'floors.json');
      const floors = fs.existsSync(floorsFile) ? readJson(floorsFile) : undefined;
      const root = path.join(dir, floors?.root ?? 'src');
      if (!fs.existsSync(root)) continue;
      packages.push({ dir, root, manifest: readJson(manifestFile), floors, floorsFile });
    }
  }
  return packages;
}

/**
 * Places a file: the floor of the deepest listed folder holding it, `top`
 * files above every floor. Undefined for a file in no listed folder.
 */
function placer(pkg) {
  const folders = [];
  pkg.floors.floors.forEach((floor, level) => {
    for (const folder of floor) folders.push({ folder: folder.replace(/\/+$/, ''), level });
  });
  folders.sort((a, b) => b.folder.length - a.folder.length);
  const top = new Set(pkg.floors.top ?? []);
  const topLevel = pkg.floors.floors.length;
  return (file) => {
    const rel = toPosix(path.relative(pkg.root, file));
    if (top.has(rel)) return { folder: 'top', level: topLevel };
    for (const { folder, level } of folders) {
      if (rel.startsWith(folder + '/')) return { folder, level };
    }
    return undefined;
  };
}

function checkFloors(pkg, files, edges, rel) {
  const faults = [];
  const place = placer(pkg);
  const floorsName = rel(pkg.floorsFile);
  for (const file of files) {
    const from = place(file);
    if (!from) {
      faults.push(`${rel(file)}: unplaced (in no floor of ${floorsName})`);
      continue;
    }
    for (const { specifier, target } of edges.get(file)) {
      // Helpers beside the root (a package's test harness) stand outside the floors.
      if (!target.startsWith(pkg.root + path.sep)) continue;
      const to = place(target);
      if (to && (to.folder === from.folder || to.level < from.level)) continue;
      const toName = to ? `floor ${to.folder}` : 'unplaced';
      faults.push(`${rel(file)}: imports ${specifier} (floor ${from.folder} → ${toName})`);
    }
  }
  return faults;
}

/** Strongly connected groups of more than one file in the value-import graph (Tarjan). */
function cycleGroups(files, next) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  const visit = (start) => {
    // Iterative, so a long chain of imports cannot overflow the stack.
    const work = [{ node: start, children: next(start), i: 0 }];
    index.set(start, counter);
    low.set(start, counter++);
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      if (frame.i < frame.children.length) {
        const child = frame.children[frame.i++];
        if (!index.has(child)) {
          index.set(child, counter);
          low.set(child, counter++);
          stack.push(child);
          onStack.add(child);
          work.push({ node: child, children: next(child), i: 0 });
        } else if (onStack.has(child)) {
          low.set(frame.node, Math.min(low.get(frame.node), index.get(child)));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].node;
        low.set(parent, Math.min(low.get(parent), low.get(frame.node)));
      }
      if (low.get(frame.node) === index.get(frame.node)) {
        const group = [];
        let member;
        do {
          member = stack.pop();
          onStack.delete(member);
          group.push(member);
        } while (member !== frame.node);
        if (group.length > 1) groups.push(group);
      }
    }
  };
  for (const file of files) if (!index.has(file)) visit(file);
  return groups;
}

/** A shortest cycle through the group's first file, as the list of files walked. */
function cycleThrough(group, next) {
  const members = new Set(group);
  const start = [...group].sort()[0];
  const cameFrom = new Map([[start, undefined]]);
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift();
    for (const child of next(node)) {
      if (!members.has(child)) continue;
      if (child === start) {
        const walk = [start];
        for (let at = node; at !== undefined && at !== start; at = cameFrom.get(at)) walk.splice(1, 0, at);
        return [...walk, start];
      }
      if (!cameFrom.has(child)) {
        cameFrom.set(child, node);
        queue.push(child);
      }
    }
  }
  return [start, start];
}

function checkCycles(files, edges, rel) {
  const fileSet = new Set(files);
  const next = (file) => [
    ...new Set(
      edges
        .get(file)
        // A component drawing itself (a tree) imports itself: no other file is involved.
        .filter((e) => e.kind === 'value' && e.target !== file && fileSet.has(e.target))
        .map((e) => e.target),
    ),
  ];
  const faults = [];
  for (const group of cycleGroups(files, next)) {
    faults.push(`cycle: ${cycleThrough(group, next).map(rel).join(' → ')}`);
  }
  return faults;
}

/** Every fault in the repository, one line each. */
export function findFaults(repoRoot) {
  const rel = (file) => toPosix(path.relative(repoRoot, file));
  const faults = [];
  for (const pkg of loadPackages(repoRoot)) {
    const files = listFiles(pkg.root).sort();
    const edges = new Map();
    for (const file of files) {
      const found = importsOf(fs.readFileSync(file, 'utf8'), file);
      const resolved = [];
      for (const { specifier, kind } of found) {
        const target = resolveImport(pkg, file, specifier);
        if (target) resolved.push({ specifier, kind, target });
      }
      edges.set(file, resolved);
    }
    if (pkg.floors) faults.push(...checkFloors(pkg, files, edges, rel));
    faults.push(...checkCycles(files, edges, rel));
  }
  return faults;
}

const isMain = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (isMain) {
  const repoRoot = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
  const faults = findFaults(repoRoot);
  for (const fault of faults) console.log(fault);
  process.exitCode = faults.length > 0 ? 1 : 0;
}

#!/usr/bin/env node
// Turns the built user interface into the executable's asset table: every file
// Brotli-compressed into one blob (linked in with .incbin), plus a sorted
// C++ table of (URL path, MIME type, offset, size). Also makes the icons and
// the build stamp, and hashes inline scripts of index.html for the CSP.
// With --without-source-maps (release builds) the .map files stay beside the
// build for debugging and are left out of the table: the page never asks for them.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join, relative, extname, resolve } from 'node:path';
import { brotliCompressSync, deflateSync, constants } from 'node:zlib';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [inputDir, outputDir] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const withoutSourceMaps = flags.includes('--without-source-maps');
if (!inputDir || !outputDir || flags.some((f) => f !== '--without-source-maps')) {
  console.error('usage: embed-assets.mjs [--without-source-maps] <built-ui-dir> <output-dir>');
  process.exit(2);
}
if (!existsSync(join(inputDir, 'index.html'))) {
  console.error(`embed-assets: ${inputDir}/index.html is missing; build the interface first`);
  process.exit(1);
}
mkdirSync(outputDir, { recursive: true });

const MIME = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.map': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.txt': 'text/plain',
  '.wasm': 'application/wasm',
};

// ---- icons: a rounded square with a ring, drawn per pixel ----
function iconPixel(x, y, size) {
  const u = (x + 0.5) / size, v = (y + 0.5) / size;
  const r = 0.22, m = 0.06;
  const cx = Math.min(Math.max(u, m + r), 1 - m - r), cy = Math.min(Math.max(v, m + r), 1 - m - r);
  const d = Math.hypot(u - cx, v - cy);
  const edge = 1.5 / size;
  let a = Math.min(Math.max((r - d) / edge + 0.5, 0), 1);
  if (u < m || u > 1 - m || v < m || v > 1 - m) a = Math.min(a, 0);
  const t = v;
  let rr = 40 + 30 * t, gg = 70 + 40 * t, bb = 160 + 60 * t;
  const ring = Math.abs(Math.hypot(u - 0.5, v - 0.5) - 0.24);
  const ringA = Math.min(Math.max((0.055 - ring) / edge + 0.5, 0), 1);
  rr = rr + (250 - rr) * ringA; gg = gg + (246 - gg) * ringA; bb = bb + (236 - bb) * ringA;
  return [Math.round(rr), Math.round(gg), Math.round(bb), Math.round(a * 255)];
}
function rgba(size) {
  const buf = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      const p = iconPixel(x, y, size);
      buf.set(p, (y * size + x) * 4);
    }
  return buf;
}
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function png(size) {
  const px = rgba(size);
  const raw = Buffer.alloc((size * 4 + 1) * size);
  for (let y = 0; y < size; y++) px.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0); ihdr.writeUInt32BE(size, 4); ihdr[8] = 8; ihdr[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}
function ico(sizes) {
  const images = sizes.map(png);
  const head = Buffer.alloc(6); head.writeUInt16LE(1, 2); head.writeUInt16LE(sizes.length, 4);
  const dir = Buffer.alloc(16 * sizes.length);
  let offset = 6 + dir.length;
  sizes.forEach((s, i) => {
    dir[i * 16] = s; dir[i * 16 + 1] = s; dir.writeUInt16LE(1, i * 16 + 4); dir.writeUInt16LE(32, i * 16 + 6);
    dir.writeUInt32LE(images[i].length, i * 16 + 8); dir.writeUInt32LE(offset, i * 16 + 12);
    offset += images[i].length;
  });
  return Buffer.concat([head, dir, ...images]);
}

// ---- collect entries ----
function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}
const files = new Map(); // url path -> Buffer
for (const f of walk(inputDir)) {
  if (withoutSourceMaps && f.endsWith('.map')) continue;
  files.set('/' + relative(inputDir, f).split('\\').join('/'), readFileSync(f));
}
const icon512 = png(512);
files.set('/favicon.ico', ico([16, 32]));
files.set('/favicon.png', icon512);
files.set('/apple-touch-icon.png', icon512);
files.set('/avatars/avatar-1.png', Buffer.alloc(0));
files.set('/avatars/avatar-2.png', Buffer.alloc(0));
files.set('/_app/version.json', Buffer.from(JSON.stringify({ version: String(Date.now()) })));

// Inline scripts of the entry page are allowed by hash only.
const html = files.get('/index.html').toString('utf8');
const inlineHashes = [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)]
  .filter((m) => m[1].length > 0)
  .map((m) => `'sha256-${createHash('sha256').update(m[1]).digest('base64')}'`);

// ---- compress, storing identical contents once ----
const blobs = [];
let offset = 0;
const byDigest = new Map();
const entries = [];
for (const [path, data] of [...files.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
  const digest = createHash('sha256').update(data).digest('hex');
  let slot = byDigest.get(digest);
  if (!slot) {
    const compressed = brotliCompressSync(data, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length },
    });
    slot = { offset, size: compressed.length, raw: data.length };
    blobs.push(compressed);
    offset += compressed.length;
    byDigest.set(digest, slot);
  }
  entries.push({ path, mime: MIME[extname(path)] ?? 'application/octet-stream', ...slot });
}
const windowIcon = brotliCompressSync(rgba(1024), { params: { [constants.BROTLI_PARAM_QUALITY]: 9 } });
const iconSlot = { offset, size: windowIcon.length, raw: 1024 * 1024 * 4 };
blobs.push(windowIcon);
offset += windowIcon.length;

const blobPath = resolve(outputDir, 'assets.bin');
writeFileSync(blobPath, Buffer.concat(blobs));
writeFileSync(join(outputDir, 'assets_blob.S'),
  `    .section .rodata.ostrel_assets,"a"\n    .balign 16\n    .global ostrel_assets_blob\nostrel_assets_blob:\n    .incbin "${blobPath}"\n    .global ostrel_assets_blob_end\nostrel_assets_blob_end:\n    .byte 0\n    .section .note.GNU-stack,"",@progbits\n`);
const cstr = (s) => JSON.stringify(s);
writeFileSync(join(outputDir, 'assets_table.cpp'), `// Generated by tools/embed-assets.mjs; do not edit.
#include "context/asset_table.hpp"

extern "C" const unsigned char ostrel_assets_blob[];

namespace ostrel::context {
namespace {
constexpr AssetEntry kEntries[] = {
${entries.map((e) => `    {${cstr(e.path)}, ${cstr(e.mime)}, ${e.offset}u, ${e.size}u, ${e.raw}u},`).join('\n')}
};
constexpr const char* kInlineScriptHashes[] = {${inlineHashes.map(cstr).join(', ')}${inlineHashes.length ? ', ' : ''}nullptr};
}  // namespace

std::span<const AssetEntry> asset_entries() { return {kEntries, sizeof(kEntries) / sizeof(kEntries[0])}; }
const unsigned char* asset_blob() { return ostrel_assets_blob; }
AssetEntry window_icon_entry() { return {"", "image/x-raw-rgba", ${iconSlot.offset}u, ${iconSlot.size}u, ${iconSlot.raw}u}; }
std::vector<std::string> inline_script_hashes() {
  std::vector<std::string> out;
  for (const char* const* h = kInlineScriptHashes; *h; ++h) out.emplace_back(*h);
  return out;
}
}  // namespace ostrel::context
`);
console.log(`embed-assets: ${entries.length} entries, ${offset} compressed bytes`);

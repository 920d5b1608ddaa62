// Tokens per second of the cl100k_base encoder that splits transcripts into
// chunks (js-tiktoken, pure JavaScript), beside the WASM build of the
// reference tokenizer (npm tiktoken) on the same 1 MB of transcript text.
// The token ids must be identical.
import { performance } from 'node:perf_hooks';
import { Tiktoken } from 'js-tiktoken/lite';
import ranks from 'js-tiktoken/ranks/cl100k_base';
import { get_encoding } from 'tiktoken';

const WORDS = (
  'we the team should ship release by friday and then review numbers for the quarter okay so ' +
  'I think customers asked about pricing onboarding latency dashboard export notion calendar ' +
  'goals meeting notes action items follow up question budget hiring roadmap design api ' +
  "can't won't it's Zarnel 2026 42 % — café naïve résumé 🙂"
).split(' ');

// Recogniser-style lines with time codes, deterministic.
function transcript(bytes) {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const code = (ms) => {
    const h = String(Math.floor(ms / 3600000)).padStart(2, '0');
    const m = String(Math.floor(ms / 60000) % 60).padStart(2, '0');
    const s = String(Math.floor(ms / 1000) % 60).padStart(2, '0');
    return `${h}:${m}:${s}.${String(ms % 1000).padStart(3, '0')}`;
  };
  const lines = [];
  let size = 0;
  let t = 0;
  while (size < bytes) {
    const n = 6 + Math.floor(next() * 14);
    const words = Array.from({ length: n }, () => WORDS[Math.floor(next() * WORDS.length)]);
    const end = t + 1500 + Math.floor(next() * 4000);
    const line = `[${code(t)} - ${code(end)}] ${words.join(' ')}${next() < 0.6 ? '.' : '?'}`;
    t = end;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n');
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function time(run, repeats) {
  run(); // warm-up
  const ms = [];
  let out;
  for (let i = 0; i < repeats; i++) {
    const t0 = performance.now();
    out = run();
    ms.push(performance.now() - t0);
  }
  return { ms: median(ms), out };
}

const text = transcript(1 << 20);
const bytes = Buffer.byteLength(text);

const t0 = performance.now();
const ours = new Tiktoken(ranks);
const loadOurs = performance.now() - t0;
const t1 = performance.now();
const peer = get_encoding('cl100k_base');
const loadPeer = performance.now() - t1;

const REPEATS = 5;
const a = time(() => ours.encode(text, [], []), REPEATS);
const b = time(() => peer.encode_ordinary(text), REPEATS);
const peerIds = Array.from(b.out);
const identical = a.out.length === peerIds.length && a.out.every((id, i) => id === peerIds[i]);
peer.free();

const rate = (n, ms) => (n / (ms / 1000) / 1e6).toFixed(2);
console.log(`text: ${(bytes / 1048576).toFixed(2)} MiB, ${a.out.length} tokens, median of ${REPEATS}`);
console.log(
  `js-tiktoken 1.0.21 (ours):  ${a.ms.toFixed(1)} ms  ${rate(a.out.length, a.ms)} M tokens/s  (ranks load ${loadOurs.toFixed(0)} ms)`,
);
console.log(
  `tiktoken 1.0.22 (WASM peer): ${b.ms.toFixed(1)} ms  ${rate(peerIds.length, b.ms)} M tokens/s  (load ${loadPeer.toFixed(0)} ms)`,
);
console.log(`ratio ours/peer time: ${(a.ms / b.ms).toFixed(2)}x`);
console.log(`token ids identical: ${identical ? 'yes' : 'NO'}`);
if (!identical) process.exitCode = 1;

#!/usr/bin/env python3
"""Writes a tiny ggml whisper model for tests.

No registry ships speech weights, so tests use this one: it loads through the
real whisper.cpp loader and runs the real mel, encoder and decoder, but every
window of any audio decodes to the same chosen words, ending at a chosen time.

How: all weights are zero except the layer norms and the decoder's MLP. With
zero attention the decoder's residual stream is just the current token's
embedding, so the MLP acts as a lookup table "next token = f(current token)":
    sot -> <|0.00|> -> word1 -> ... -> wordN -> <|end|> -> eot
Each chain token k has the embedding e[k] + e[32 + k]; hidden unit k fires on
dimension k and writes into dimension 32 + f(k), which the tied output
embedding turns into a large logit for f(k).

Usage: make_test_whisper_model.py OUT --end SECONDS [--f32] WORD...
Words take Python escapes (\\xNN) so a test can ask for bytes that are not
valid UTF-8 on their own. Same arguments, same bytes.
"""
import argparse
import codecs
import struct
import sys

N_VOCAB = 51864          # English-only vocabulary size: fixed special ids below
TOKEN_EOT = 50256
TOKEN_SOT = 50257
TOKEN_BEG = 50363        # <|0.00|>; timestamps step by 20 ms
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
D = 64                   # model width; chain tokens use dims k and 32 + k
N_MELS = 80
N_FFT = 201

DETECT_BIAS = -3.0       # hidden unit fires only on its own input dimension
WRITE_GAIN = 10.0        # MLP output into the target's dimension
OUT_SCALE = 10.0         # final layer norm gain: makes the target's logit dominate


def f16_bytes(values):
    return struct.pack("<%de" % len(values), *values)


def f32_bytes(values):
    return struct.pack("<%df" % len(values), *values)


class Writer:
    def __init__(self, wtype):
        self.parts = []
        self.wtype = wtype  # 0 f32, 1 f16 for matrices and conv weights

    def raw(self, b):
        self.parts.append(b)

    def tensor(self, name, shape, ttype, data):
        """shape as ggml ne (ne[0] contiguous); data: dict index->value or None."""
        n = 1
        for d in shape:
            n *= d
        self.raw(struct.pack("<iii", len(shape), len(name), ttype))
        self.raw(struct.pack("<%di" % len(shape), *shape))
        self.raw(name.encode())
        size = 2 if ttype == 1 else 4
        buf = bytearray(n * size)
        for idx, v in (data or {}).items():
            fmt = "<e" if ttype == 1 else "<f"
            struct.pack_into(fmt, buf, idx * size, v)
        self.raw(bytes(buf))

    def matrix(self, name, shape, data=None):
        self.tensor(name, shape, self.wtype, data)

    def vector(self, name, shape, data=None):
        self.tensor(name, shape, 0, data)


def build(words, end_s, wtype):
    end_tid = round(end_s / 0.02)
    if not 1 <= end_tid <= 1500:
        sys.exit("end time must be in (0, 30] seconds")

    # Vocabulary: printable ASCII first (so any prompt tokenizes), then the words.
    vocab = [bytes([c]) for c in range(0x20, 0x7F)]
    word_ids = []
    for w in words:
        if w in vocab:
            word_ids.append(vocab.index(w))
        else:
            vocab.append(w)
            word_ids.append(len(vocab) - 1)
    if len(set(word_ids)) != len(word_ids):
        sys.exit("words must be distinct: the next token depends on the current one only")

    chain = [TOKEN_SOT, TOKEN_BEG] + word_ids + [TOKEN_BEG + end_tid, TOKEN_EOT]
    if len(chain) > 32:
        sys.exit("at most 28 words")
    slot = {tok: k for k, tok in enumerate(chain)}

    w = Writer(wtype)
    w.raw(struct.pack("<I", 0x67676D6C))
    w.raw(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, D, 1, 1, N_TEXT_CTX, D, 1, 1, N_MELS, wtype))
    w.raw(struct.pack("<ii", N_MELS, N_FFT))
    w.raw(bytes(N_MELS * N_FFT * 4))  # silent filterbank: the encoder ignores its input anyway
    w.raw(struct.pack("<i", len(vocab)))
    for tok in vocab:
        w.raw(struct.pack("<I", len(tok)) + tok)

    ones = {i: 1.0 for i in range(D)}

    # Encoder: all zero; its layer norms keep the stream finite.
    w.vector("encoder.positional_embedding", [D, N_AUDIO_CTX])
    w.matrix("encoder.conv1.weight", [3, N_MELS, D])
    w.vector("encoder.conv1.bias", [1, D])
    w.matrix("encoder.conv2.weight", [3, D, D])
    w.vector("encoder.conv2.bias", [1, D])
    w.vector("encoder.ln_post.weight", [D], ones)
    w.vector("encoder.ln_post.bias", [D])
    p = "encoder.blocks.0."
    w.vector(p + "mlp_ln.weight", [D], ones)
    w.vector(p + "mlp_ln.bias", [D])
    w.matrix(p + "mlp.0.weight", [D, 4 * D])
    w.vector(p + "mlp.0.bias", [4 * D])
    w.matrix(p + "mlp.2.weight", [4 * D, D])
    w.vector(p + "mlp.2.bias", [D])
    w.vector(p + "attn_ln.weight", [D], ones)
    w.vector(p + "attn_ln.bias", [D])
    for m in ("query", "key", "value", "out"):
        w.matrix(p + "attn.%s.weight" % m, [D, D])
        if m != "key":
            w.vector(p + "attn.%s.bias" % m, [D])

    # Decoder: tied token embedding plus the lookup-table MLP.
    w.vector("decoder.positional_embedding", [D, N_TEXT_CTX])
    te = {}
    for tok, k in slot.items():
        te[tok * D + k] = 1.0
        te[tok * D + 32 + k] = 1.0
    w.matrix("decoder.token_embedding.weight", [D, N_VOCAB], te)
    w.vector("decoder.ln.weight", [D], {i: OUT_SCALE for i in range(D)})
    w.vector("decoder.ln.bias", [D])
    p = "decoder.blocks.0."
    w.vector(p + "mlp_ln.weight", [D], ones)
    w.vector(p + "mlp_ln.bias", [D])
    w0, b0, w1 = {}, {}, {}
    for k in range(len(chain) - 1):
        nxt = k + 1
        w0[k * D + k] = 1.0                   # unit k reads dim k
        b0[k] = DETECT_BIAS
        w1[(32 + nxt) * 4 * D + k] = WRITE_GAIN  # and writes dim 32 + next
    w.matrix(p + "mlp.0.weight", [D, 4 * D], w0)
    w.vector(p + "mlp.0.bias", [4 * D], b0)
    w.matrix(p + "mlp.2.weight", [4 * D, D], w1)
    w.vector(p + "mlp.2.bias", [D])
    for prefix in ("attn", "cross_attn"):
        w.vector(p + prefix + "_ln.weight", [D], ones)
        w.vector(p + prefix + "_ln.bias", [D])
        for m in ("query", "key", "value", "out"):
            w.matrix(p + "%s.%s.weight" % (prefix, m), [D, D])
            if m != "key":
                w.vector(p + "%s.%s.bias" % (prefix, m), [D])
    return b"".join(w.parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--end", type=float, required=True, help="segment end, seconds into each 30 s window")
    ap.add_argument("--f32", action="store_true", help="all-f32 weights (the CPU encoder cannot run these)")
    ap.add_argument("words", nargs="+")
    a = ap.parse_args()
    words = [codecs.escape_decode(x.encode())[0] for x in a.words]
    data = build(words, a.end, 0 if a.f32 else 1)
    with open(a.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

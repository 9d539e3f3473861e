'use strict';
// A whisper model in whisper.cpp's own ggml file format with random weights and the smallest
// shapes that its loader and decoder accept, so that the transcriber can be run end to end
// without a downloaded model. The text it produces is meaningless.
//
// Layout (little-endian): the magic "ggml", eleven int32 hyper-parameters, the mel filter bank
// (n_mel, n_fft, then n_mel × n_fft float32), the vocabulary (count, then length-prefixed
// strings), then every tensor as n_dims, name length, type, the dimensions (fastest first),
// the name and the data.
const fs = require('node:fs');

const GGML_MAGIC = 0x67676d6c;
const GGML_TYPE_F32 = 0;
const GGML_TYPE_F16 = 1;

// The special token ids are fixed in whisper.cpp (end of text 50256, timestamps from 50363),
// so the vocabulary must be at least as large as that of the English-only models; the loader
// names the tokens the file leaves out. The mel shapes are those of the audio front end.
const HPARAMS = {
  n_vocab: 51864,
  n_audio_ctx: 1500,
  n_audio_state: 8,
  n_audio_head: 2,
  n_audio_layer: 1,
  n_text_ctx: 16,
  n_text_state: 8,
  n_text_head: 2,
  n_text_layer: 1,
  n_mels: 80,
  // Matrices in half precision, the rest float32 (as in the published models: the CPU
  // back end convolves only with half-precision kernels).
  ftype: 1,
};
const N_FFT_BINS = 201; // 1 + 400 / 2
// The decoder looks up " " (suppressed as the first token), so the vocabulary has it.
const VOCAB = Array.from({ length: 256 }, (_, i) => (i === 220 ? ' ' : ` w${i}`));

// Deterministic weights (mulberry32) so that a failing run can be repeated.
function randomSource(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function tensorList({ n_vocab, n_audio_ctx, n_audio_state: s, n_audio_layer, n_text_ctx, n_text_layer, n_mels }) {
  const list = [
    ['encoder.positional_embedding', [s, n_audio_ctx]],
    ['encoder.conv1.weight', [3, n_mels, s]],
    ['encoder.conv1.bias', [1, s]],
    ['encoder.conv2.weight', [3, s, s]],
    ['encoder.conv2.bias', [1, s]],
    ['encoder.ln_post.weight', [s], 'norm'],
    ['encoder.ln_post.bias', [s]],
  ];
  const block = (prefix, withCross) => {
    const attention = (name) => [
      [`${prefix}.${name}_ln.weight`, [s], 'norm'],
      [`${prefix}.${name}_ln.bias`, [s]],
      [`${prefix}.${name}.query.weight`, [s, s]],
      [`${prefix}.${name}.query.bias`, [s]],
      [`${prefix}.${name}.key.weight`, [s, s]],
      [`${prefix}.${name}.value.weight`, [s, s]],
      [`${prefix}.${name}.value.bias`, [s]],
      [`${prefix}.${name}.out.weight`, [s, s]],
      [`${prefix}.${name}.out.bias`, [s]],
    ];
    return [
      [`${prefix}.mlp_ln.weight`, [s], 'norm'],
      [`${prefix}.mlp_ln.bias`, [s]],
      [`${prefix}.mlp.0.weight`, [s, 4 * s]],
      [`${prefix}.mlp.0.bias`, [4 * s]],
      [`${prefix}.mlp.2.weight`, [4 * s, s]],
      [`${prefix}.mlp.2.bias`, [s]],
      ...attention('attn'),
      ...(withCross ? attention('cross_attn') : []),
    ];
  };
  for (let i = 0; i < n_audio_layer; i += 1) list.push(...block(`encoder.blocks.${i}`, false));
  list.push(
    ['decoder.positional_embedding', [s, n_text_ctx]],
    ['decoder.token_embedding.weight', [s, n_vocab]],
    ['decoder.ln.weight', [s], 'norm'],
    ['decoder.ln.bias', [s]],
  );
  for (let i = 0; i < n_text_layer; i += 1) list.push(...block(`decoder.blocks.${i}`, true));
  return list;
}

function int32s(values) {
  const bytes = Buffer.alloc(values.length * 4);
  values.forEach((value, i) => bytes.writeInt32LE(value, i * 4));
  return bytes;
}

const f32 = new Float32Array(1);
const f32Bits = new Uint32Array(f32.buffer);

// IEEE 754 half precision, rounded to nearest; enough for the small weights made here.
function toHalf(value) {
  f32[0] = value;
  const bits = f32Bits[0];
  const sign = (bits >>> 16) & 0x8000;
  const exponent = ((bits >>> 23) & 0xff) - 127 + 15;
  const mantissa = bits & 0x7fffff;
  if (exponent >= 0x1f) return sign | 0x7c00;
  if (exponent <= 0) {
    if (exponent < -10) return sign;
    const shift = 14 - exponent;
    const full = mantissa | 0x800000;
    return sign | ((full >>> shift) + ((full >>> (shift - 1)) & 1));
  }
  // A carry out of the mantissa rightly bumps the exponent.
  return (sign | (exponent << 10) | (mantissa >>> 13)) + ((mantissa >>> 12) & 1);
}

function randomValues(count, random, centre, spread, type) {
  const values = Array.from({ length: count }, () => centre + (random() * 2 - 1) * spread);
  if (type === GGML_TYPE_F32) return Buffer.from(new Float32Array(values).buffer);
  return Buffer.from(new Uint16Array(values.map(toHalf)).buffer);
}

// Returns the bytes of the model; writeTinyWhisperModel puts them in a file.
function tinyWhisperModel(seed = 1) {
  const random = randomSource(seed);
  const h = HPARAMS;
  if (h.n_audio_state !== h.n_text_state) throw new Error('whisper needs equal audio and text widths');
  const parts = [
    int32s([GGML_MAGIC]),
    int32s([
      h.n_vocab,
      h.n_audio_ctx,
      h.n_audio_state,
      h.n_audio_head,
      h.n_audio_layer,
      h.n_text_ctx,
      h.n_text_state,
      h.n_text_head,
      h.n_text_layer,
      h.n_mels,
      h.ftype,
    ]),
    int32s([h.n_mels, N_FFT_BINS]),
    randomValues(h.n_mels * N_FFT_BINS, random, 0.01, 0.01, GGML_TYPE_F32),
    int32s([VOCAB.length]),
  ];
  for (const word of VOCAB) {
    const bytes = Buffer.from(word, 'utf8');
    parts.push(int32s([bytes.length]), bytes);
  }
  for (const [name, shape, kind] of tensorList(h)) {
    const nameBytes = Buffer.from(name, 'utf8');
    const count = shape.reduce((a, b) => a * b, 1);
    const type = name.endsWith('.weight') && shape.length >= 2 ? GGML_TYPE_F16 : GGML_TYPE_F32;
    parts.push(int32s([shape.length, nameBytes.length, type, ...shape]), nameBytes);
    // Layer-norm gains near one; everything else small, scaled to its input width.
    const [centre, spread] = kind === 'norm' ? [1, 0.1] : [0, 1 / Math.sqrt(shape[0])];
    parts.push(randomValues(count, random, centre, spread, type));
  }
  return Buffer.concat(parts);
}

function writeTinyWhisperModel(file, seed = 1) {
  fs.writeFileSync(file, tinyWhisperModel(seed));
  return file;
}

module.exports = { HPARAMS, tinyWhisperModel, writeTinyWhisperModel };

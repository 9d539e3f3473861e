'use strict';
// Shared pieces of the capture tests: loading the addon builds, collecting frames and chunks
// with bounded waits, running fixture scripts in their own processes, and reading pictures.

const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');

const repoRoot = path.join(__dirname, '..', '..');
const buildDir = process.env.TESSORIN_BUILD_DIR || path.join(repoRoot, 'build');
const noExternalAddonPath = path.join(buildDir, 'test', 'tessorin_capture_no_external.node');
const batchReplayAddonPath = path.join(buildDir, 'test', 'tessorin_input_batch_replay.node');

const FRAME_KEYS = ['data', 'width', 'height', 'format', 'timestampUs', 'sequence'];
const AUDIO_KEYS = ['data', 'channels', 'sampleRate', 'frames', 'timestampUs'];
const SOURCE_KEYS = ['id', 'name', 'kind', 'x', 'y', 'width', 'height', 'scale', 'primary'];
const ERROR_KEYS = ['code', 'message'];
const MAGENTA = [255, 0, 255, 255];

// Every knob of the mock, so a test process starts from the documented defaults whatever the
// environment of the runner holds.
const CAPTURE_ENV = [
  'TESSORIN_CAPTURE_MOCK',
  'TESSORIN_CAPTURE_MOCK_LATENCY_MS',
  'TESSORIN_CAPTURE_MOCK_PERMISSION',
  'TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS',
];

function resetCaptureEnv(overrides = {}) {
  for (const name of CAPTURE_ENV) delete process.env[name];
  Object.assign(process.env, overrides);
}

const noop = () => {};

// Blocks the JavaScript thread, as a slow callback would.
function blockThread(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function withTimeout(promise, ms, what) {
  let timer;
  const expiry = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms`)), ms);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

// Starts a session with start(onItem, onError), gathers what onItem receives until
// `enough(items)` holds (or that many items, for a number), stops it with stop(id) and resolves
// with { id, items, stopped }. `reject(item)` may return a text that fails the collection;
// `onItem(item, items)` sees every accepted item first. An error record or the time limit rejects
// (and stops the session).
function collectUntil({ start, stop, enough, what, reject: refuse = () => null, onItem, timeoutMs = 20000 }) {
  const wanted = typeof enough === 'number' ? (items) => items.length >= enough : enough;
  return new Promise((resolve, reject) => {
    const items = [];
    let finished = false;
    let timer;
    let id;
    const finish = (error) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      const stopped = stop(id);
      if (error) reject(error);
      else resolve({ id, items, stopped });
    };
    id = start(
      (item) => {
        if (finished) return;
        const problem = refuse(item);
        if (problem) {
          finish(new Error(problem));
          return;
        }
        if (onItem) onItem(item, items);
        items.push(item);
        if (wanted(items)) finish();
      },
      (error) => finish(new Error(`error record from ${what}: ${error.code} ${error.message}`)),
    );
    timer = setTimeout(() => finish(new Error(`${items.length} ${what} after ${timeoutMs} ms, not enough`)), timeoutMs);
  });
}

// Frames of a screen session until `enough(frames)` holds; resolves with the frames.
async function collectFrames(capture, sourceId, options, enough, { onFrame, timeoutMs } = {}) {
  const { items } = await collectUntil({
    start: (onItem, onError) => capture.startScreen(sourceId, options, onItem, onError),
    stop: (id) => capture.stop(id),
    enough,
    what: `frames from ${sourceId}`,
    onItem: onFrame,
    timeoutMs,
  });
  return items;
}

// `count` chunks of a system-audio session.
async function collectAudio(capture, count, { timeoutMs } = {}) {
  const { items } = await collectUntil({
    start: (onItem, onError) => capture.startSystemAudio(onItem, onError),
    stop: (id) => capture.stop(id),
    enough: count,
    what: 'audio chunks',
    timeoutMs,
  });
  return items;
}

// Runs test/js/fixtures/<name> in a fresh node with only the given capture knobs set (a null value
// removes a variable the runner has). Resolves with the exit status, the output and the JSON of
// the last line of stdout (if any). A child that outlives `timeoutMs` is killed and reported with
// timedOut: true.
function runFixture(name, { env = {}, args = [], timeoutMs = 30000 } = {}) {
  const childEnv = { ...process.env };
  for (const knob of CAPTURE_ENV) delete childEnv[knob];
  for (const [key, value] of Object.entries(env)) {
    if (value === null) delete childEnv[key];
    else if (value !== undefined) childEnv[key] = value;
  }
  childEnv.TESSORIN_BUILD_DIR = buildDir;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(__dirname, 'fixtures', name), ...args], {
      env: childEnv,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let timedOut = false;
    child.stdout.on('data', (data) => (stdout += data));
    child.stderr.on('data', (data) => (stderr += data));
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const lines = stdout.trim().split('\n');
      let result;
      try {
        result = JSON.parse(lines[lines.length - 1]);
      } catch {
        result = undefined;
      }
      resolve({ code, signal, timedOut, stdout, stderr, result });
    });
  });
}

// A one-line description of how a child ended, for assertion messages.
function describeRun(run) {
  return `code ${run.code}, signal ${run.signal}, timedOut ${run.timedOut}\nstdout: ${run.stdout}\nstderr: ${run.stderr}`;
}

// Runs a fixture as runFixture does; it must end by itself, successfully and with a result line,
// within the bounded wait. Resolves with that result.
async function runFixtureOk(name, options) {
  const run = await runFixture(name, options);
  assert.ok(!run.timedOut && run.code === 0 && run.signal === null && run.result !== undefined, describeRun(run));
  return run.result;
}

// A replay test addon of the build (test/addon/, the CMake target `target`); failing, when it is
// missing, with what builds it.
function loadReplayAddon(target) {
  const addonPath = path.join(buildDir, 'test', `${target}.node`);
  if (!require('node:fs').existsSync(addonPath)) {
    throw new Error(`${addonPath} is missing: configure with -DTESSORIN_BUILD_TESTS=ON and build ${target}`);
  }
  return require(addonPath);
}

// What a replay test addon (test/addon/) delivers: calls replayer.replay(onItem, onError) and
// resolves with every item onItem received, once as many have come as replay() said would.
function replayed(replayer) {
  return new Promise((resolve, reject) => {
    const items = [];
    const expected = replayer.replay(
      (item) => {
        items.push(item);
        if (items.length === expected) resolve(items);
      },
      (error) => reject(new Error(`${error.code} ${error.message}`)),
    );
  });
}

// Everything about an object JavaScript can see: prototype, own keys in order, and each
// property's attributes and value (compared with Object.is by deepStrictEqual; Buffers by their
// bytes and prototype).
function exactly(object) {
  return {
    prototype: Object.getPrototypeOf(object),
    extensible: Object.isExtensible(object),
    properties: Reflect.ownKeys(object).map((key) => [key, Object.getOwnPropertyDescriptor(object, key)]),
  };
}

// In-process test files end with an empty event loop; a channel left holding it would keep the
// file's process alive forever, so fail loudly instead of hanging the run.
function failIfLoopStaysHeld(ms = 30000) {
  setTimeout(() => {
    console.error(`the event loop was still held ${ms} ms after the last test`);
    process.exit(1);
  }, ms).unref();
}

function pixelAt(frame, x, y) {
  const p = (y * frame.width + x) * 4;
  return [...frame.data.subarray(p, p + 4)];
}

function isMagenta(frame, x, y) {
  return pixelAt(frame, x, y).every((value, i) => value === MAGENTA[i]);
}

// The number spelled by the 16 counter cells of a bgra mock picture, or NaN when a cell is
// neither white nor black.
function counterValue(frame) {
  const c = Math.floor(frame.width / 120) >= 5 ? Math.floor(frame.width / 120) : 4;
  let value = 0;
  for (let j = 0; j < 16; j++) {
    const [b, g, r, a] = pixelAt(frame, c * (j + 1), c);
    if (a !== 255) return NaN;
    if (b === 255 && g === 255 && r === 255) value |= 1 << (15 - j);
    else if (b !== 0 || g !== 0 || r !== 0) return NaN;
  }
  return value;
}

// BGRA to limited-range BT.709 NV12 in integer arithmetic (coefficients scaled by 1024).
function bgraToNv12(bgra, width, height) {
  const cw = width - Math.floor(width / 2);
  const ch = height - Math.floor(height / 2);
  const out = Buffer.alloc(width * height + 2 * cw * ch);
  for (let i = 0; i < width * height; i++) {
    const b = bgra[i * 4];
    const g = bgra[i * 4 + 1];
    const r = bgra[i * 4 + 2];
    out[i] = ((63 * b + 629 * g + 187 * r + 512) >> 10) + 16;
  }
  const toByte = (c) => (c < -112 ? 16 : c + 128 >= 240 ? 240 : c + 128);
  for (let cy = 0; cy < ch; cy++) {
    for (let cx = 0; cx < cw; cx++) {
      let sb = 0;
      let sg = 0;
      let sr = 0;
      let n = 0;
      for (let y = 2 * cy; y < Math.min(2 * cy + 2, height); y++) {
        for (let x = 2 * cx; x < Math.min(2 * cx + 2, width); x++) {
          const p = (y * width + x) * 4;
          sb += bgra[p];
          sg += bgra[p + 1];
          sr += bgra[p + 2];
          n++;
        }
      }
      const bm = Math.floor(sb / n);
      const gm = Math.floor(sg / n);
      const rm = Math.floor(sr / n);
      const at = width * height + cy * 2 * cw + 2 * cx;
      out[at] = toByte((450 * bm - 347 * gm - 103 * rm + 512) >> 10);
      out[at + 1] = toByte((450 * rm - 408 * gm - 41 * bm + 512) >> 10);
    }
  }
  return out;
}

// The first line of the shell scripts the tests write as stand-in programs. The sanitizer test
// runs preload a sanitizer runtime into node and so into every child; shells crash at start with
// ThreadSanitizer's, so the scripts drop LD_PRELOAD before the shell starts.
const SHELL_SCRIPT_LINE = '#!/usr/bin/env -S -u LD_PRELOAD sh';

// The environment for running a shell from a test: this process's, without LD_PRELOAD.
function shellEnv() {
  const { LD_PRELOAD, ...env } = process.env;
  return env;
}

// Sample i of the mock tone: a 330 Hz sine at a quarter of full scale, in single precision.
function toneSample(i) {
  const f = Math.fround;
  return f(f(Math.sin(f(f(f(i) / 48000) * 2073.451171875))) * 0.25);
}

module.exports = {
  SHELL_SCRIPT_LINE,
  shellEnv,
  repoRoot,
  buildDir,
  noExternalAddonPath,
  batchReplayAddonPath,
  FRAME_KEYS,
  AUDIO_KEYS,
  SOURCE_KEYS,
  ERROR_KEYS,
  resetCaptureEnv,
  noop,
  blockThread,
  withTimeout,
  collectUntil,
  collectFrames,
  collectAudio,
  runFixture,
  runFixtureOk,
  describeRun,
  failIfLoopStaysHeld,
  loadReplayAddon,
  replayed,
  exactly,
  pixelAt,
  isMagenta,
  counterValue,
  bgraToNv12,
  toneSample,
};

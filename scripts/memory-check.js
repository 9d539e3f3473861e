#!/usr/bin/env node
// node scripts/memory-check.js [--workers N] [--at-once M]
// Whether frame memory goes back to the system once nothing uses it, seen as a host application
// sees it: RSS, with no allocator variables. Each case runs in a fresh process on the mocks:
//
//   churn   N worker threads (default 100, 10 at a time), each with a 2560x1440 BGRA screen
//           session, system audio and input, each terminated while its frames are being
//           delivered; RSS 2 s later must be within 60 MB of the start. (Node itself keeps about
//           20 MB of 100 workers run 10 at a time, and about 85 MB of 100 run all at once.)
//   stream  one 1920x1080 BGRA stream at 60 fps for 3 s, stopped; RSS 2 s later must be within
//           40 MB of the start.
//
// A check, not a test: it takes some seconds and its figures depend on the machine.
// TESSORIN_BUILD_DIR picks the build whose addons are loaded.
'use strict';

const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const SETTLE_MS = 2000;
const LIMITS_MB = { churn: 60, stream: 40 };

const rssMb = () => process.memoryUsage().rss / 1048576;
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] !== undefined ? Number(process.argv[at + 1]) : fallback;
}

// --- inside a worker of the churn case ---
function churnWorker() {
  const { parentPort, workerData } = require('node:worker_threads');
  const capture = require(workerData.capturePath);
  const input = require(workerData.inputPath);
  const noop = () => {};
  let told = false;
  capture.startScreen('mock-display-2', { maxWidth: 2560, fps: 30, format: 'bgra' }, () => {
    if (!told) parentPort.postMessage('delivering');
    told = true;
  }, noop);
  capture.startSystemAudio(noop, noop);
  input.start({ hz: 120, keys: true }, noop, noop);
}

// --- the cases, each in its own process ---
async function churn(capturePath, inputPath) {
  const { Worker } = require('node:worker_threads');
  const count = option('workers', 100);
  const atOnce = option('at-once', 10);
  require(capturePath);
  require(inputPath);
  const startMb = rssMb();
  let peakMb = startMb;
  const runOne = () => new Promise((resolve) => {
    const worker = new Worker(__filename, { argv: ['--worker'], workerData: { capturePath, inputPath } });
    worker.on('message', () => {
      peakMb = Math.max(peakMb, rssMb());
      worker.terminate();  // mid-delivery: its sessions are still running
    });
    worker.on('error', resolve);
    worker.on('exit', resolve);
  });
  for (let started = 0; started < count; started += atOnce) {
    await Promise.all(Array.from({ length: Math.min(atOnce, count - started) }, runOne));
  }
  await delay(SETTLE_MS);
  return { startMb, peakMb, endMb: rssMb(), workers: count, atOnce };
}

async function stream(capturePath) {
  const capture = require(capturePath);
  capture.backend();
  const startMb = rssMb();
  let peakMb = startMb;
  let frames = 0;
  const id = capture.startScreen('mock-display-1', { fps: 60, format: 'bgra' }, () => {
    frames++;
    if (frames % 30 === 0) peakMb = Math.max(peakMb, rssMb());
  }, () => {});
  await delay(3000);
  capture.stop(id);
  await delay(SETTLE_MS);
  return { startMb, peakMb, endMb: rssMb(), frames };
}

async function runCase(name) {
  process.env.TESSORIN_CAPTURE_MOCK = '1';
  process.env.TESSORIN_INPUT_MOCK = '1';
  const capturePath = path.join(root, 'capture.js');
  const inputPath = path.join(root, 'input.js');
  const figures = name === 'churn' ? await churn(capturePath, inputPath) : await stream(capturePath);
  process.stdout.write(`${JSON.stringify(figures)}\n`);
  process.exit(0);
}

function main() {
  const env = { ...process.env };
  delete env.MALLOC_MMAP_THRESHOLD_;
  delete env.MALLOC_ARENA_MAX;
  delete env.MALLOC_TRIM_THRESHOLD_;
  let failed = false;
  for (const name of ['churn', 'stream']) {
    const run = spawnSync(process.execPath, [__filename, '--case', name, ...process.argv.slice(2)], {
      env,
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    if (run.status !== 0) {
      console.error(`memory-check: ${name} failed to run: ${(run.stderr || '').trim().split('\n').slice(-3).join(' | ')}`);
      failed = true;
      continue;
    }
    const f = JSON.parse(run.stdout.trim().split('\n').pop());
    const growth = f.endMb - f.startMb;
    const ok = growth <= LIMITS_MB[name];
    failed ||= !ok;
    const what = name === 'churn' ? `${f.workers} workers, ${f.atOnce} at a time` : `${f.frames} frames`;
    console.log(
      `${name}: ${what}; RSS ${f.startMb.toFixed(0)} MB at start, ${f.peakMb.toFixed(0)} MB at the peak seen, ` +
        `${f.endMb.toFixed(0)} MB ${SETTLE_MS / 1000} s after: ${growth >= 0 ? '+' : ''}${growth.toFixed(0)} MB ` +
        `(limit ${LIMITS_MB[name]}) ${ok ? 'ok' : 'TOO MUCH'}`,
    );
  }
  process.exit(failed ? 1 : 0);
}

if (process.argv.includes('--worker')) churnWorker();
else if (process.argv.includes('--case')) runCase(process.argv[process.argv.indexOf('--case') + 1]);
else main();

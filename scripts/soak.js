#!/usr/bin/env node
// npm run soak -- --minutes N [--seed S] [--update-doc]
// Every session kind of both addons at once on the mocks, with random starts, stops, async
// variants, exclusions, thumbnails and worker churn. Each minute ends in a quiet point (everything
// stopped and drained) where it prints threads, RSS, gaps and errors. Fails when anything that
// must never be lost was (audio chunks, errors, input events), when a call failed unexpectedly,
// or when threads or RSS grew over the last minute.
'use strict';

const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { Worker } = require('node:worker_threads');
const { updateDocSection } = require('./doc-section.js');
const { AudioTrack, ScreenTrack, InputTrack } = require('./soak/integrity.js');

const LOSE_AFTER_MS = 3000;
// Every screen session loses its source after this long, so the error road is soaked too.
Object.assign(process.env, {
  TESSORIN_CAPTURE_MOCK: '1',
  TESSORIN_INPUT_MOCK: '1',
  TESSORIN_CAPTURE_MOCK_LATENCY_MS: '15',
  TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: String(LOSE_AFTER_MS),
});
delete process.env.TESSORIN_CAPTURE_MOCK_PERMISSION;

const root = path.resolve(__dirname, '..');
const capturePath = path.join(root, 'capture.js');
const inputPath = path.join(root, 'input.js');
const capture = require(capturePath);
const input = require(inputPath);

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] !== undefined ? Number(process.argv[at + 1]) : fallback;
}
const minutes = option('minutes', 2);
const updateDoc = process.argv.includes('--update-doc');
const seed = option('seed', Date.now() % 1e9);
const MINUTE_MS = option('minute-ms', 60000);
const QUIET_MS = 7000;  // longer than the promise threads' idle time, so idle ones have ended

// A small seeded generator, so a failing run can be repeated with its seed.
let state = seed >>> 0 || 1;
function random() {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) / 4294967296;
}
const pick = (items) => items[Math.floor(random() * items.length)];
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const threads = () => fs.readdirSync('/proc/self/task').length;
const rssMb = () => process.memoryUsage().rss / 1048576;

// Totals of the current minute, and what must never happen.
let totals;
const grand = { starts: 0, calls: 0, workers: 0, frames: 0, chunks: 0, events: 0, lostErrors: 0 };
const failures = [];
function resetTotals() {
  if (totals) for (const key of Object.keys(grand)) grand[key] += totals[key];
  totals = { starts: 0, frames: 0, frameGaps: 0, chunks: 0, chunkGaps: 0, events: 0, missing: 0, lostErrors: 0, calls: 0, workers: 0 };
}
resetTotals();
function fail(text) {
  if (failures.length < 50) failures.push(text);
}

const live = { screen: new Map(), audio: new Map(), input: new Map() };
const finished = [];  // tracks of stopped sessions, judged at the next quiet point
const pending = new Set();
const workers = new Set();

function track(promise, what) {
  totals.calls++;
  const tracked = promise.catch((error) => fail(`${what} rejected: ${error.code} ${error.message}`)).finally(() => pending.delete(tracked));
  pending.add(tracked);
  return tracked;
}

function startScreen(async) {
  const source = pick(['mock-display-1', 'mock-display-2', 'mock-window-1', 'mock-window-2']);
  const options = { maxWidth: pick([160, 320, 640, 160, 320]), fps: pick([5, 15, 30, 60]), format: pick(['bgra', 'nv12']) };
  const screenTrack = new ScreenTrack(performance.now());
  const onFrame = (frame) => {
    screenTrack.addFrame(frame);
    totals.frames++;
  };
  const onError = (error) => screenTrack.addError(error);
  totals.starts++;
  if (!async) {
    live.screen.set(capture.startScreen(source, options, onFrame, onError), screenTrack);
    return;
  }
  track(
    capture.startScreenAsync(source, options, onFrame, onError).then((id) => {
      screenTrack.startedAt = performance.now();
      live.screen.set(id, screenTrack);
    }),
    'startScreenAsync',
  );
}

function startAudio() {
  const audioTrack = new AudioTrack();
  totals.starts++;
  live.audio.set(capture.startSystemAudio((chunk) => audioTrack.add(chunk), (error) => fail(`audio error ${error.code}`)), audioTrack);
}

function startInput() {
  const keys = random() < 0.5;
  const inputTrack = new InputTrack(keys);
  totals.starts++;
  const id = input.start({ hz: pick([30, 60, 120, 240]), keys }, (batch) => inputTrack.add(batch), (error) => fail(`input error ${error.code}`));
  live.input.set(id, inputTrack);
}

function stopOne(kind, async) {
  const ids = [...live[kind].keys()];
  if (ids.length === 0) return;
  const id = pick(ids);
  const stopped = live[kind].get(id);
  live[kind].delete(id);
  const done = (result) => {
    if (result !== true) fail(`stop of ${kind} session ${id} answered ${result}`);
    stopped.stoppedAt = performance.now();
    finished.push({ kind, track: stopped });
  };
  if (kind === 'input') return done(input.stop(id));
  if (async) return track(capture.stopAsync(id).then(done), 'stopAsync');
  done(capture.stop(id));
}

function churnWorker() {
  const worker = new Worker(path.join(__dirname, 'soak', 'worker.js'), { workerData: { capturePath, inputPath } });
  workers.add(worker);
  totals.workers++;
  const terminate = random() < 0.5;
  worker.on('message', (message) => {
    if (message === 'running') setTimeout(() => worker.postMessage(terminate ? 'pending' : 'finish'), 200 + random() * 1500);
    if (message === 'pending') worker.terminate();
  });
  worker.on('error', (error) => fail(`worker error: ${error}`));
  worker.on('exit', () => workers.delete(worker));
}

// One random step of the host's activity.
function act() {
  const counts = { screen: live.screen.size, audio: live.audio.size, input: live.input.size };
  const roll = random();
  if (roll < 0.12 && counts.screen < 6) return startScreen(false);
  if (roll < 0.2 && counts.screen < 6) return startScreen(true);
  if (roll < 0.3) return stopOne('screen', random() < 0.5);
  if (roll < 0.36 && counts.audio < 3) return startAudio();
  if (roll < 0.42) return stopOne('audio', random() < 0.5);
  if (roll < 0.48 && counts.input < 3) return startInput();
  if (roll < 0.54) return stopOne('input');
  if (roll < 0.62) return track(capture.thumbnail(pick(['mock-display-1', 'mock-window-1']), pick([0, 64, 320]), 0), 'thumbnail');
  if (roll < 0.68) return track(capture.listSources(), 'listSources');
  if (roll < 0.76) {
    const window = BigInt(1 + Math.floor(random() * 4));
    return random() < 0.5 ? capture.excludeWindow(window) : capture.includeWindow(window);
  }
  if (roll < 0.79 && workers.size < 2) return churnWorker();
  return undefined;
}

// Stops everything, lets every promise, worker and delivery finish, then judges what the
// stopped sessions saw.
async function quietPoint() {
  for (const kind of ['screen', 'audio', 'input']) while (live[kind].size > 0) stopOne(kind, false);
  for (const worker of workers) worker.postMessage('finish');
  while (pending.size > 0 || workers.size > 0) await Promise.race([delay(100), ...pending]);
  await delay(QUIET_MS);
  for (const { kind, track: done } of finished) {
    if (kind === 'screen') {
      totals.frameGaps += done.gaps;
      totals.lostErrors += done.lostErrors;
      for (const problem of done.problems(LOSE_AFTER_MS)) fail(`screen session: ${problem}`);
    } else if (kind === 'audio') {
      totals.chunks += done.chunks;
      totals.chunkGaps += done.gaps;
      if (done.gaps > 0) fail(`${done.gaps} audio chunks missing in one session`);
    } else {
      totals.events += done.events.length;
      const missing = done.missing();
      totals.missing += missing;
      if (missing > 0) fail(`${missing} scripted input events missing or misplaced in one session`);
      for (const problem of done.problems) fail(`input session: ${problem}`);
    }
  }
  finished.length = 0;
  global.gc?.();
  global.gc?.();
  return { threads: threads(), rss: rssMb() };
}

// The latest run's figures as the soak section of docs/benchmarks.md.
function writeDoc(samples) {
  const g = grand;
  const quiet = samples.map((s) => `${s.threads} threads, ${s.rss.toFixed(1)} MB`).join(' → ');
  const rows = [
    ['session starts and stops', g.starts],
    ['promises', g.calls],
    ['workers started and ended', g.workers],
    ['frames', g.frames],
    ['audio chunks', g.chunks],
    ['input events', g.events],
    ['lost-source errors', g.lostErrors],
    ['threads and RSS at the quiet points', quiet],
    ['result', failures.length === 0 ? 'passed' : `failed: ${failures.join('; ')}`],
  ];
  const date = new Date().toISOString().slice(0, 10);
  const body =
    `Latest run, ${date}, ${os.cpus().length} cores, Node ${process.version} ` +
    `(\`npm run soak -- --minutes ${minutes} --seed ${seed}\`):\n\n| figure | value |\n|---|---|\n` +
    rows.map(([what, value]) => `| ${what} | ${value} |`).join('\n');
  const file = updateDocSection('soak', body);
  console.log(`soak: wrote the figures into ${path.relative(path.resolve(__dirname, '..'), file)}`);
}

async function main() {
  console.log(`soak: ${minutes} minute(s), seed ${seed}`);
  const samples = [];
  for (let minute = 1; minute <= minutes; minute++) {
    const until = performance.now() + MINUTE_MS - QUIET_MS;
    while (performance.now() < until) {
      act();
      await delay(20);
    }
    const sample = await quietPoint();
    samples.push(sample);
    const t = totals;
    console.log(
      `minute ${minute}: threads ${sample.threads}, rss ${sample.rss.toFixed(1)} MB, ${t.starts} starts, ${t.calls} promises, ` +
        `${t.workers} workers, ${t.frames} frames (${t.frameGaps} dropped), ${t.chunks} audio chunks (${t.chunkGaps} missing), ` +
        `${t.events} input events (${t.missing} missing), ${t.lostErrors} lost-source errors, ${failures.length} failures`,
    );
    resetTotals();
  }
  if (samples.length >= 2) {
    const [before, after] = samples.slice(-2);
    if (after.threads > before.threads) fail(`threads grew over the last minute: ${before.threads} -> ${after.threads}`);
    // At a quiet point no session runs, so the frame memory cache is empty; what remains is the
    // C library's and the engine's own slack (its arenas after worker churn), some megabytes.
    const allowedMb = Math.max(24, before.rss * 0.1);
    if (after.rss - before.rss > allowedMb) {
      fail(`RSS grew over the last minute: ${before.rss.toFixed(1)} -> ${after.rss.toFixed(1)} MB`);
    }
  }
  const g = grand;
  console.log(
    `soak totals: ${minutes} minute(s), ${g.starts} session starts and stops, ${g.calls} promises, ${g.workers} workers, ` +
      `${g.frames} frames, ${g.chunks} audio chunks, ${g.events} input events, ${g.lostErrors} lost-source errors`,
  );
  for (const failure of failures) console.error(`soak: ${failure}`);
  console.log(failures.length === 0 ? 'soak passed' : `soak failed: ${failures.length} problem(s)`);
  if (updateDoc) writeDoc(samples);
  process.exit(failures.length === 0 ? 0 : 1);
}

main();

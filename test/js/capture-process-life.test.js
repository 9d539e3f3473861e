'use strict';
// The capture addon and the life of its host process, each case in a child process: sessions hold
// the event loop until stopped, failed calls leave nothing holding it, callback exceptions go where
// they belong, worker threads that loaded the addon can be terminated with work pending, and
// process.exit() with everything running ends cleanly.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

const MOCK = { TESSORIN_CAPTURE_MOCK: '1' };

describe('event loop', () => {
  // [mode, stop result, most items that may still arrive after the stop]
  const cases = [
    ['screen', true, 3],
    ['async', true, 3],
    ['audio', true, Infinity],
  ];
  for (const [mode, stopped, mostAfterStop] of cases) {
    test(`${mode} session keeps the process alive until stopped, then lets it end`, async () => {
      const result = await h.runFixtureOk('event-loop.js', { env: MOCK, args: [mode] });
      assert.equal(result.delivered, 5);
      assert.equal(result.stopped, stopped);
      assert.ok(result.afterStop <= mostAfterStop, `${result.afterStop} delivered after the stop`);
    });
  }

  test('failed calls leave no session, no id and nothing holding the loop', async () => {
    const result = await h.runFixtureOk('bad-input.js', { env: MOCK });
    assert.deepEqual(result, { thrown: result.of, of: 11, rejected: true, id: 1, stopped: true });
  });
});

describe('callback exceptions', () => {
  test('one thrown by onFrame is dropped and frames go on', async () => {
    const result = await h.runFixtureOk('callback-exceptions.js', { env: MOCK, args: ['frame'] });
    assert.ok(result.frames >= 8, `${result.frames} frames`);
    assert.deepEqual(result.uncaught, []);
  });

  test('one thrown by onAudio reaches uncaughtException and chunks go on', async () => {
    const result = await h.runFixtureOk('callback-exceptions.js', { env: MOCK, args: ['audio'] });
    assert.ok(result.chunks >= 5, `${result.chunks} chunks`);
    assert.equal(result.uncaught, result.chunks);
    assert.equal(result.sameObjects, true);
  });

  test('one thrown by onError reaches uncaughtException and the addon goes on', async () => {
    const result = await h.runFixtureOk('callback-exceptions.js', {
      env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: '0' },
      args: ['error'],
    });
    assert.deepEqual(result, {
      record: { code: 'SOURCE_LOST', message: 'Built-in display was disconnected.' },
      uncaught: 1,
      sameObject: true,
      chunksAfterThrow: 3,
      stops: [true, true],
    });
  });
});

describe('worker threads', () => {
  const env = { ...MOCK, TESSORIN_CAPTURE_MOCK_LATENCY_MS: '300' };
  test('terminated with promises pending, while the main thread uses the addon too', async () => {
    const result = await h.runFixtureOk('worker-terminate.js', { env, args: ['main-too'] });
    assert.equal(result.workerError, undefined);
    assert.equal(result.settledBeforeTermination, undefined);
    assert.equal(result.workerSessionId, 1);
    assert.equal(result.screenThreads, 0);
    assert.equal(result.sources, 4);
    assert.equal(result.audioFrames, 480);
  });

  test('terminated with promises pending, where no other thread ever loaded the addon', async () => {
    const result = await h.runFixtureOk('worker-terminate.js', { env, args: ['worker-only'] });
    assert.equal(result.workerError, undefined);
    assert.equal(result.settledBeforeTermination, undefined);
    assert.equal(result.workerSessionId, 1);
    assert.equal(result.screenThreads, 0);
  });

  test('100 terminated mid-delivery leave the thread count and memory where they were', async () => {
    // 4K frames at 60 a second: a session left running after its worker would show at once.
    // With the C library's mmap threshold pinned, freed frames go back to the system at once, so
    // RSS shows what is live rather than what the allocator keeps for later.
    const env = { ...MOCK, TESSORIN_INPUT_MOCK: '1', MALLOC_MMAP_THRESHOLD_: '1048576' };
    const result = await h.runFixtureOk('worker-churn.js', { env, args: ['100', 'mock-display-2'], timeoutMs: 240000 });
    const { before, after } = result;
    assert.ok(after.threads <= before.threads + 2, `threads ${before.threads} -> ${after.threads}`);
    // Generous: the process-wide cache of idle frame blocks alone may keep 160 MB, while a single
    // leaked session holds several 33 MB frames. A sanitizer build keeps freed memory on purpose.
    if (!process.env.ASAN_OPTIONS) {
      assert.ok(after.rssKb - before.rssKb < 256 * 1024, `RSS ${before.rssKb} kB -> ${after.rssKb} kB`);
    }
    // Only the main thread's own session threads are left.
    assert.deepEqual(after.names, before.names);
    assert.deepEqual(after.names, ['tessorin-mock-a', 'tessorin-mock-i', 'tessorin-mock-s']);
    // Ids stay unique across environments.
    assert.equal(new Set([...result.mainIds.slice(0, 2), ...result.workerIds.capture]).size, 2 + 200);
    assert.equal(new Set([result.mainIds[2], ...result.workerIds.input]).size, 1 + 100);
    // The main thread's sessions kept delivering throughout and stop as usual.
    for (const counts of [result.duringChurn, result.afterChurn]) {
      assert.ok(counts.frames > 0 && counts.chunks > 0 && counts.batches > 0, JSON.stringify(counts));
    }
    assert.deepEqual(result.stops, [true, true, true]);
  });
});

describe('process.exit()', () => {
  // Node itself leaves its heap behind on process.exit(), so a sanitizer build checks these runs
  // for memory errors only, not for leaks.
  const asanOptions = process.env.ASAN_OPTIONS ? `${process.env.ASAN_OPTIONS}:detect_leaks=0` : undefined;
  for (const mode of ['from-frame', 'from-timer']) {
    test(`${mode}, with sessions running and promises pending, exits with its code`, async () => {
      const run = await h.runFixture('exit-while-running.js', {
        env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LATENCY_MS: '300', ASAN_OPTIONS: asanOptions },
        args: [mode],
      });
      assert.ok(!run.timedOut && run.code === 0 && run.signal === null, h.describeRun(run));
      assert.deepEqual(run.result, { exiting: true });
    });
  }
});

'use strict';
// The input addon on its mock backend, in one process: the backend is chosen once per process,
// so the variable is set before the addon is first used.
process.env.TESSORIN_INPUT_MOCK = '1';

const test = require('node:test');
const assert = require('node:assert/strict');
const input = require('../../input.js');
const { noop, runFixture, describeRun, failIfLoopStaysHeld } = require('./helpers.js');
const { EVENT_KEYS, collectBatches, offsetUs } = require('./input-helpers.js');

failIfLoopStaysHeld();

// Runs first, so the ids are those of a fresh process.
test('ids count from 1 and a failed start consumes none', () => {
  const first = input.start({}, noop, noop);
  assert.throws(() => input.start({ hz: null }, noop, noop), { code: 'NumberExpected' });
  assert.throws(() => input.start({}, noop), { code: 'InvalidArg' });
  const second = input.start({ keys: true }, noop, noop);
  assert.deepEqual([first, second], [1, 2]);

  assert.equal(input.stop(first), true);
  assert.equal(input.stop(first), false);
  assert.equal(input.stop(second), true);
  assert.equal(input.stop(12345), false);
  assert.equal(input.stop(0), false);
});

test('exports six functions; the mock answers for itself', () => {
  assert.deepEqual(Object.keys(input).sort(), [
    'backend',
    'nowUs',
    'permissionStatus',
    'requestPermission',
    'start',
    'stop',
  ]);
  for (const name of Object.keys(input)) assert.equal(typeof input[name], 'function', name);
  assert.equal(input.backend(), 'mock');
  assert.equal(input.permissionStatus(), 'granted');
  assert.equal(input.requestPermission(), 'granted');
  assert.equal(input.permissionStatus(), 'granted');
});

const describeOptions = (options) => JSON.stringify(options, (k, v) => (typeof v === 'bigint' ? `${v}n` : v));

test('bad arguments throw the conversion error and leave nothing running', () => {
  const fn = () => {};
  const cases = [
    { args: [{ hz: null }, fn, fn], code: 'NumberExpected', message: /Null.*InputStartOptions\.hz/ },
    { args: [{ hz: '60' }, fn, fn], code: 'NumberExpected', message: /String.*InputStartOptions\.hz/ },
    { args: [{ hz: 5n }, fn, fn], code: 'NumberExpected', message: /BigInt.*InputStartOptions\.hz/ },
    { args: [{ keys: 1 }, fn, fn], code: 'BooleanExpected', message: /Number.*InputStartOptions\.keys/ },
    { args: [{ keys: null }, fn, fn], code: 'BooleanExpected', message: /Null.*InputStartOptions\.keys/ },
    { args: [{ keys: 'yes' }, fn, fn], code: 'BooleanExpected', message: /String.*InputStartOptions\.keys/ },
    // hz is read before keys, and the options before the callbacks.
    { args: [{ hz: null, keys: 1 }, fn, fn], code: 'NumberExpected', message: /InputStartOptions\.hz/ },
    { args: [{ keys: 1 }], code: 'BooleanExpected', message: /InputStartOptions\.keys/ },
    { args: [{}, fn], code: 'InvalidArg', message: /function/ },
    { args: [{}, 5, fn], code: 'InvalidArg', message: /function/ },
    { args: [{}, fn, {}], code: 'InvalidArg', message: /function/ },
  ];
  for (const { args, code, message } of cases) {
    assert.throws(
      () => input.start(...args),
      (error) => {
        assert.equal(error.constructor, Error);
        assert.equal(error.code, code);
        assert.equal(error.reason, 'INVALID_ARGUMENT');
        assert.match(error.message, message);
        return true;
      },
      `start(${args.map((a) => typeof a).join(', ')}) with ${describeOptions(args[0])}`,
    );
  }

  // Options whose properties cannot be read: the host's own exception comes through unchanged.
  for (const options of [undefined, null]) {
    assert.throws(() => input.start(options, fn, fn), TypeError);
  }
  const thrown = new RangeError('getter says no');
  assert.throws(
    () => input.start({ get hz() { throw thrown; } }, fn, fn),
    (error) => error === thrown,
  );

  assert.throws(() => input.stop('1'), { code: 'NumberExpected' });
  assert.throws(() => input.stop(), { code: 'NumberExpected' });

  // None of these made a session: the next id follows the two of the first test.
  const id = input.start({}, fn, fn);
  assert.equal(id, 3);
  assert.equal(input.stop(id), true);
});

test('event objects: seven properties in order, key only on key events', async () => {
  const keysSeen = (batches) => batches.some((batch) => batch.some((e) => e.kind === 'key'));
  const pastKeyTime = (batches) => offsetUs(batches, batches.at(-1).at(-1)) >= 2_500_000;
  const [withKeys, withoutKeys] = await Promise.all([
    collectBatches(input, { hz: 240, keys: true }, (b) => keysSeen(b) && pastKeyTime(b)),
    collectBatches(input, { hz: 240 }, pastKeyTime),
  ]);
  assert.equal(withKeys.stopped, true);

  for (const { batches } of [withKeys, withoutKeys]) {
    assert.deepEqual(batches[0], [
      { kind: 'move', x: 960, y: 540, button: 0, dx: 0, dy: 0, timestampUs: batches[0][0].timestampUs },
    ]);
    for (const event of batches.flat()) {
      const keys = event.kind === 'key' ? [...EVENT_KEYS, 'key'] : EVENT_KEYS;
      assert.deepEqual(Object.keys(event), keys, JSON.stringify(event));
      for (const name of keys) {
        const descriptor = Object.getOwnPropertyDescriptor(event, name);
        assert.deepEqual(
          [descriptor.writable, descriptor.enumerable, descriptor.configurable],
          [true, true, true],
          name,
        );
      }
      assert.equal(Object.getPrototypeOf(event), Object.prototype);
    }
  }

  const find = (batches, kind) => batches.flat().filter((e) => e.kind === kind);
  const [key] = find(withKeys.batches, 'key');
  assert.deepEqual(
    { ...key, timestampUs: 0 },
    { kind: 'key', x: 843, y: 564, button: 0, dx: 0, dy: 0, timestampUs: 0, key: '\u2318K' },
  );
  assert.ok(Math.abs(offsetUs(withKeys.batches, key) - 2_300_000) < 1e-3, String(offsetUs(withKeys.batches, key)));
  assert.equal(find(withoutKeys.batches, 'key').length, 0);

  for (const { batches } of [withKeys, withoutKeys]) {
    const [scroll] = find(batches, 'scroll');
    assert.deepEqual(
      { ...scroll, timestampUs: 0 },
      { kind: 'scroll', x: 1160, y: 418, button: 0, dx: 0, dy: 3, timestampUs: 0 },
    );
    assert.ok(Math.abs(offsetUs(batches, scroll) - 2_000_000) < 1e-3);
    const downs = find(batches, 'down');
    const ups = find(batches, 'up');
    assert.deepEqual(downs.map((e) => [e.x, e.y, e.button]), [[1380, 320, 0], [1384, 326, 0], [1376, 318, 0]]);
    assert.deepEqual(ups.map((e) => [e.x, e.y, e.button]), [[1380, 320, 0], [1384, 326, 0], [1376, 318, 0]]);
    assert.ok(Math.abs(offsetUs(batches, downs[0]) - 1_000_000) < 1e-3);
    // Time order holds across batches too.
    const times = batches.flat().map((e) => e.timestampUs);
    assert.deepEqual(times, [...times].sort((a, b) => a - b));
  }
});

test('the rate decides the tick times: absent 60, 0 gives 1, above 240 gives 240, fractions cut', async () => {
  // The first move after the opening one falls on a tick, at a whole number of periods after
  // the start; which tick depends only on the rate.
  const firstMoveUs = { 60: 33333.333, 61: 32786.885, 240: 20833.333, 1: 1_000_000 };
  const cases = [
    { options: {}, rate: 60 },
    { options: { keys: undefined, hz: undefined }, rate: 60 },
    { options: { hz: 60.9 }, rate: 60 },
    { options: { hz: 61 }, rate: 61 },
    { options: { hz: 240 }, rate: 240 },
    { options: { hz: 1000 }, rate: 240 },
    { options: { hz: 0 }, rate: 1 },
  ];
  const runs = await Promise.all(
    cases.map(({ options, rate }) => collectBatches(input, options, rate === 1 ? 2 : 6)),
  );
  cases.forEach(({ options, rate }, i) => {
    const { batches } = runs[i];
    const what = `${JSON.stringify(options)}: ${batches.map((b) => offsetUs(batches, b[0]).toFixed(3)).join(' ')}`;
    assert.ok(Math.abs(offsetUs(batches, batches[1][0]) - firstMoveUs[rate]) < 1e-2, what);
    const period = 1e6 / rate;
    for (const batch of batches) {
      const ticks = offsetUs(batches, batch[0]) / period;
      assert.ok(Math.abs(ticks - Math.round(ticks)) < 1e-6, what);
    }
  });
});

test('nowUs reads the clock the timestamps and the capture addon use', async () => {
  const capture = require('../../capture.js');
  const a = input.nowUs();
  const b = capture.nowUs();
  const c = input.nowUs();
  assert.ok(a <= b && b <= c, `${a} ${b} ${c}`);
  assert.ok(a > 0);

  const before = input.nowUs();
  const { batches } = await collectBatches(input, {}, 1);
  const after = input.nowUs();
  const start = batches[0][0].timestampUs;
  assert.ok(before <= start && start <= after, `${before} ${start} ${after}`);
});

test('a callback that throws reaches uncaughtException and the session goes on', async () => {
  const run = await runFixture('input-callback-throws.js');
  assert.equal(run.code, 0, describeRun(run));
  assert.deepEqual(run.result, { caught: ['onEvents threw'], batchesAfterThrow: 5, stopped: true });
});

test('a session holds the event loop until stopped, then lets it end', async () => {
  const run = await runFixture('input-event-loop.js');
  assert.equal(run.code, 0, describeRun(run));
  assert.equal(run.timedOut, false);
  assert.deepEqual(run.result.stops, [true, false]);
  assert.ok(run.result.batches >= 20, describeRun(run));
});

test('process.exit() with live sessions exits at once and cleanly', async () => {
  // Node itself leaves its heap behind on process.exit(), so a sanitizer build checks this run for
  // memory errors only, not for leaks.
  const asanOptions = process.env.ASAN_OPTIONS ? `${process.env.ASAN_OPTIONS}:detect_leaks=0` : undefined;
  const run = await runFixture('input-exit-while-running.js', { env: { ASAN_OPTIONS: asanOptions } });
  assert.equal(run.timedOut, false, describeRun(run));
  assert.equal(run.signal, null, describeRun(run));
  assert.equal(run.code, 7, describeRun(run));
  assert.match(run.stdout, /sessions running: 1,2,3/);
});

test('workers terminated with sessions running take their sessions along and leave the process healthy', async () => {
  const run = await runFixture('input-worker-terminate.js');
  assert.equal(run.code, 0, describeRun(run));
  assert.deepEqual(run.result, { workerIds: [1, 2], leftThreads: 0, mainId: 3, mainBatches: 3, stopped: true });
});

'use strict';
// Numbers that the host can pass but that are no plain unsigned 32-bit values: ids that are not
// integers in the id range name no session, sizes and rates saturate instead of wrapping, and NaN
// reads as 0. Both addons, on their mocks.

const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');
const { collectBatches, offsetUs } = require('./input-helpers.js');

h.resetCaptureEnv({ TESSORIN_CAPTURE_MOCK: '1' });
process.env.TESSORIN_INPUT_MOCK = '1';
const capture = require('../../capture.js');
const input = require('../../input.js');

after(() => h.failIfLoopStaysHeld());

const TWO_32 = 2 ** 32;

// Numbers near a live id that must not stop it: wrapped, fractional, negative, non-finite.
function idsThatNameNoSession(id) {
  return [
    id + TWO_32,
    id + 2 * TWO_32,
    id + 0.5,
    id - 0.1,
    -id,
    id - TWO_32,
    NaN,
    Infinity,
    -Infinity,
    1e300,
    Number.MAX_SAFE_INTEGER,
    Number.EPSILON,
  ];
}

describe('session ids outside the id range name no session', () => {
  test('capture stop and stopAsync answer false and the session keeps delivering', async () => {
    const frames = [];
    const id = capture.startScreen('mock-display-1', { maxWidth: 64, fps: 120 }, (f) => frames.push(f), h.noop);
    try {
      for (const hostile of idsThatNameNoSession(id)) {
        assert.equal(capture.stop(hostile), false, `stop(${hostile})`);
        assert.equal(await capture.stopAsync(hostile), false, `stopAsync(${hostile})`);
      }
      const seen = frames.length;
      await h.withTimeout(
        new Promise((resolve) => {
          const poll = setInterval(() => frames.length > seen && (clearInterval(poll), resolve()), 5);
        }),
        10000,
        'frames after the hostile stops',
      );
    } finally {
      assert.equal(capture.stop(id), true);
    }
  });

  test('input stop answers false and the session is still there to stop', () => {
    const id = input.start({}, h.noop, h.noop);
    try {
      for (const hostile of idsThatNameNoSession(id)) assert.equal(input.stop(hostile), false, `stop(${hostile})`);
    } finally {
      assert.equal(input.stop(id), true);
    }
  });

  test('wrong types still throw NumberExpected naming the type', () => {
    for (const stop of [capture.stop, capture.stopAsync, input.stop]) {
      for (const [value, type] of [['1', 'String'], [1n, 'BigInt'], [null, 'Null'], [undefined, 'Undefined']]) {
        assert.throws(() => stop(value), { code: 'NumberExpected', message: new RegExp(`number.*${type}`) });
      }
    }
  });
});

describe('sizes and rates saturate instead of wrapping', () => {
  // [fps option, frames per second delivered]
  const rates = [
    [Infinity, 120],
    [1e300, 120],
    [TWO_32, 120],
    [TWO_32 + 1, 120],
    [-1, 1],
    [-Infinity, 1],
    [NaN, 1],
  ];
  test('fps beyond the range runs at 120, below it and NaN at 1', async () => {
    const runs = await Promise.all(
      rates.map(([fps]) => h.collectFrames(capture, 'mock-window-2', { maxWidth: 64, fps }, 2)),
    );
    rates.forEach(([fps, expected], i) => {
      const [a, b] = runs[i].slice(-2);
      const interval = (b.timestampUs - a.timestampUs) / (b.sequence - a.sequence);
      assert.ok(Math.abs(interval - 1e6 / expected) < 1e-3, `fps ${fps}: interval ${interval}`);
    });
  });

  // [maxWidth, maxHeight, width, height] of mock-display-1 (1920 x 1080 points, scale 1)
  const limits = [
    [TWO_32 + 1, 0, 1920, 1080],
    [Infinity, Infinity, 1920, 1080],
    [1e300, TWO_32 + 200, 1920, 1080],
    [-5, -Infinity, 1920, 1080],
    [NaN, NaN, 1920, 1080],
    [320.9, NaN, 320, 180],
  ];
  for (const [maxWidth, maxHeight, width, height] of limits) {
    test(`limits ${maxWidth} x ${maxHeight} give ${width}x${height} thumbnails and frames`, async () => {
      const thumb = await h.withTimeout(capture.thumbnail('mock-display-1', maxWidth, maxHeight), 20000, 'thumbnail');
      assert.deepEqual([thumb.width, thumb.height], [width, height]);
      const [frame] = await h.collectFrames(capture, 'mock-display-1', { maxWidth, maxHeight }, 1);
      assert.deepEqual([frame.width, frame.height], [width, height]);
    });
  }

  test('hz beyond the range samples at 240, below it and NaN at 1', async () => {
    // The first move after the opening one falls one tick after the start.
    const firstMoveUs = { 240: 20833.333, 1: 1_000_000 };
    const cases = [
      [Infinity, 240],
      [TWO_32 + 1, 240],
      [1e300, 240],
      [-1, 1],
      [NaN, 1],
    ];
    const runs = await Promise.all(cases.map(([hz]) => collectBatches(input, { hz }, 2)));
    cases.forEach(([hz, rate], i) => {
      const { batches } = runs[i];
      const offset = offsetUs(batches, batches[1][0]);
      assert.ok(Math.abs(offset - firstMoveUs[rate]) < 1e-2, `hz ${hz}: first move at ${offset} us`);
    });
  });
});

'use strict';
// Per-process settings of the capture addon, each in a fresh child process: the backend choice,
// the mock's latency, permission and lost-source knobs, the state of a fresh process (ids, clock,
// excluded windows) and the window-visible rectangle from its first exclude on.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

const MOCK = { TESSORIN_CAPTURE_MOCK: '1' };

describe('backend choice', () => {
  // Anything but exactly "1" picks the platform's real backend.
  const real = process.platform === 'linux' ? 'x11' : 'screencapturekit';
  // [TESSORIN_CAPTURE_MOCK, backend]
  const cases = [
    ['1', 'mock'],
    [undefined, real],
    ['', real],
    ['true', real],
    ['01', real],
    [' 1', real],
    ['1 ', real],
  ];
  for (const [value, backend] of cases) {
    test(`${JSON.stringify(value)} selects ${backend}, and changing it later changes nothing`, async () => {
      const result = await h.runFixtureOk('backend-choice.js', { env: { TESSORIN_CAPTURE_MOCK: value } });
      assert.deepEqual(result, { first: backend, afterChange: backend });
    });
  }
});

describe('a fresh process', () => {
  test('first clock reading, empty exclusion list, ids 1, 2, 3 with failed starts between', async () => {
    const result = await h.runFixtureOk('fresh-process.js');
    // The clock counts from the system's tick counter, not from the start of the process.
    assert.ok(result.firstNowUs > 1e6 && result.firstNowUs > 10 * result.processAgeUs, JSON.stringify(result));
    assert.deepEqual(result.excludedAtStart, []);
    assert.equal(result.stopUnknown, false);
    assert.equal(result.stopAsyncUnknown, false);
    // excludedWindows, stop, stopAsync and nowUs did not create the backend.
    assert.equal(result.backend, 'mock');
    assert.deepEqual(result.ids, [1, 2, 3]);
    const notFound = { code: 'GenericFailure', reason: 'SOURCE_NOT_FOUND', message: '[SOURCE_NOT_FOUND] There is no display or window called nope.' };
    assert.deepEqual(result.failed, notFound);
    assert.deepEqual(result.failedAsync, notFound);
    assert.deepEqual(result.stops, [true, false, true, true]);
  });
});

describe('latency', () => {
  test('the slow operations wait at least the latency, thumbnails twice', async () => {
    const latency = 150;
    const result = await h.runFixtureOk('latency.js', { env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LATENCY_MS: `+${latency}` } });
    // [operation, outcome, how many latencies at least]
    const expected = [
      ['listSources', 4, 1],
      ['thumbnail', 960, 2],
      ['startMissing', { code: 'GenericFailure', reason: 'SOURCE_NOT_FOUND', message: '[SOURCE_NOT_FOUND] There is no display or window called nope.' }, 1],
      ['startScreen', 1, 1],
      ['stop', true, 1],
      ['startScreenAsync', 2, 1],
      ['stopAsync', true, 1],
    ];
    for (const [operation, outcome, waits] of expected) {
      assert.deepEqual(result[operation].outcome, outcome, operation);
      assert.ok(result[operation].ms >= waits * latency, `${operation} took ${result[operation].ms} ms`);
    }
  });
});

describe('permission', () => {
  const refused = {
    code: 'GenericFailure',
    reason: 'PERMISSION_DENIED',
    message: '[PERMISSION_DENIED] Screen recording is not allowed.',
  };
  // [TESSORIN_CAPTURE_MOCK_PERMISSION, answer]
  const cases = [
    ['denied', 'denied'],
    ['not-determined', 'not-determined'],
    ['Denied', 'granted'],
    ['denied ', 'granted'],
    ['granted', 'granted'],
  ];
  for (const [value, answer] of cases) {
    test(`${JSON.stringify(value)} reads as ${answer}`, async () => {
      const result = await h.runFixtureOk('permission.js', { env: { ...MOCK, TESSORIN_CAPTURE_MOCK_PERMISSION: value } });
      assert.equal(result.status, answer);
      assert.equal(result.requested, answer);
      if (answer === 'granted') {
        assert.deepEqual(result.startScreen, { id: 1, stopped: true });
        assert.deepEqual(result.startScreenAsync, { id: 2, stopped: true });
        assert.deepEqual(result.audio, { id: 3, frames: 480 });
      } else {
        assert.deepEqual(result.startScreen, refused);
        assert.deepEqual(result.startScreenAsync, refused);
        // System audio, listing and thumbnails need no permission; the refused starts took no id.
        assert.deepEqual(result.audio, { id: 1, frames: 480 });
      }
      assert.equal(result.sources, 4);
      assert.equal(result.thumbnailWidth, 320);
    });
  }
});

describe('lost source', () => {
  const frames = (result) => result.events.filter((e) => 'frame' in e).map((e) => e.frame);
  const errors = (result) => result.events.filter((e) => 'error' in e).map((e) => e.error);
  const lost = (name) => ({ keys: h.ERROR_KEYS, code: 'SOURCE_LOST', message: `${name} was disconnected.` });
  const range = (n) => Array.from({ length: n }, (_, i) => i);

  test('after 0 ms: the error record comes before any frame', async () => {
    for (const [source, name] of [['mock-display-1', 'Built-in display'], ['mock-window-2', 'Terminal']]) {
      const result = await h.runFixtureOk('lost-source.js', {
        env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: '0' },
        args: [source, '1000000'],
      });
      assert.deepEqual(result.events, [{ error: lost(name) }]);
      // A lost session stays registered until it is stopped.
      assert.equal(result.stopResult, true);
    }
  });

  test('after 1000 ms at 30 fps: frames 0 to 29 come out before the loss', async () => {
    const result = await h.runFixtureOk('lost-source.js', {
      env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: '1000' },
      args: ['mock-display-1', '1000000'],
    });
    assert.deepEqual(frames(result), range(30));
    assert.deepEqual(errors(result), [lost('Built-in display')]);
    assert.equal(result.stopResult, true);
  });

  // Texts that break the number rule leave the source never lost: frames go on past the time
  // the text would have meant.
  const cases = [
    ['+250', true],
    [' 250', false],
    ['250ms', false],
    ['-1', false],
    ['', false],
    ['100000000000000000000', false],
  ];
  for (const [text, isLost] of cases) {
    test(`${JSON.stringify(text)} ${isLost ? 'loses the source after 250 ms' : 'never loses it'}`, async () => {
      const result = await h.runFixtureOk('lost-source.js', {
        env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: text },
        args: ['mock-display-1', '15'],
      });
      if (isLost) {
        // Frame 8 is due at 266 ms, after the loss.
        assert.ok(frames(result).length > 0 && frames(result).every((n) => n <= 7), `frames ${frames(result)}`);
        assert.deepEqual(errors(result), [lost('Built-in display')]);
      } else {
        assert.ok(frames(result).includes(15), `frames ${frames(result)}`);
        assert.deepEqual(errors(result), []);
      }
      assert.equal(result.stopResult, true);
    });
  }
});

describe('window-visible rectangle', () => {
  test('display pictures show it exactly while a mentioned window is not excluded', async () => {
    const steps = await h.runFixtureOk('windows.js', { env: MOCK });
    // [step, rectangle shown]
    const expected = [
      ['start', false],
      ['excludeWindow(5)', false],
      ['includeWindow(5)', true],
      ['excludeWindow(6)', true],
      ['excludeWindow(5)', false],
      ['includeWindow(6)', true],
    ];
    assert.deepEqual(steps.map((s) => s.step), expected.map(([step]) => step));
    steps.forEach((step, i) => {
      const shown = expected[i][1];
      assert.deepEqual(
        [step.displayFrame, step.displayThumbnail, step.inside, step.outside],
        [shown, shown, [shown, shown, shown, shown], [false, false, false, false]],
        step.step,
      );
      // Window pictures never carry it.
      assert.deepEqual([step.windowFrame, step.windowThumbnail], [false, false], step.step);
    });
  });
});

'use strict';
// The capture addon on its mock backend, in this process: the exported functions, their records
// and errors, sessions and delivery.

const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

h.resetCaptureEnv({ TESSORIN_CAPTURE_MOCK: '1' });
const capture = require('../../capture.js');

after(() => h.failIfLoopStaysHeld());

const MOCK_SOURCES = [
  { id: 'mock-display-1', name: 'Built-in display', kind: 'display', x: 0, y: 0, width: 1920, height: 1080, scale: 1, primary: true },
  { id: 'mock-display-2', name: 'Studio display', kind: 'display', x: 1920, y: 0, width: 1920, height: 1080, scale: 2, primary: false },
  { id: 'mock-window-1', name: 'Figma', kind: 'window', x: 160, y: 120, width: 1280, height: 800, scale: 1, primary: false },
  { id: 'mock-window-2', name: 'Terminal', kind: 'window', x: 400, y: 300, width: 960, height: 600, scale: 1, primary: false },
];

// Every property of a record is a plain data property, writable, enumerable and configurable,
// in the given order.
function assertRecordShape(record, keys) {
  assert.deepEqual(Object.keys(record), keys);
  for (const key of keys) {
    const d = Object.getOwnPropertyDescriptor(record, key);
    assert.ok(d.writable && d.enumerable && d.configurable, `property ${key} of ${JSON.stringify(keys)}`);
  }
}

function assertThrowsCode(fn, code, message) {
  let caught;
  try {
    fn();
  } catch (error) {
    caught = error;
  }
  assert.ok(caught instanceof Error, `expected a throw with code ${code}`);
  assert.equal(caught.code, code);
  assert.equal(caught.reason, 'INVALID_ARGUMENT');
  if (typeof message === 'string') assert.equal(caught.message, message);
  else assert.match(caught.message, message);
}

function frameInterval(frames) {
  const [a, b] = frames.slice(-2);
  return (b.timestampUs - a.timestampUs) / (b.sequence - a.sequence);
}

describe('module surface', () => {
  test('exports exactly the fifteen functions', () => {
    const names = [
      'stop', 'nowUs', 'backend', 'capabilities', 'thumbnail', 'stopAsync', 'listSources', 'startScreen',
      'excludeWindow', 'includeWindow', 'excludedWindows', 'permissionStatus',
      'requestPermission', 'startScreenAsync', 'startSystemAudio',
    ];
    assert.deepEqual(Object.keys(capture).sort(), [...names].sort());
    for (const name of names) assert.equal(typeof capture[name], 'function', name);
  });

  test('backend is the mock with the permission granted, and cuts excluded windows out', () => {
    assert.equal(capture.backend(), 'mock');
    assert.deepEqual(capture.capabilities(), { windowExclusion: true });
    assert.equal(capture.permissionStatus(), 'granted');
    assert.equal(capture.requestPermission(), 'granted');
  });

  test('nowUs never decreases and reads the same clock as frame timestamps', async () => {
    const readings = Array.from({ length: 1000 }, () => capture.nowUs());
    for (let i = 1; i < readings.length; i++) assert.ok(readings[i] >= readings[i - 1]);
    const before = capture.nowUs();
    const [frame] = await h.collectFrames(capture, 'mock-display-1', { maxWidth: 320 }, 1);
    const after = capture.nowUs();
    assert.ok(frame.timestampUs >= before && frame.timestampUs <= after, `${before} ≤ ${frame.timestampUs} ≤ ${after}`);
  });
});

describe('listSources', () => {
  test('resolves to the four mock sources, in order, as Source records', async () => {
    const sources = await h.withTimeout(capture.listSources(), 20000, 'listSources');
    assert.ok(Array.isArray(sources));
    assert.deepEqual(sources, MOCK_SOURCES);
    for (const source of sources) assertRecordShape(source, h.SOURCE_KEYS);
  });

  test('many calls at once all resolve to the same list', async () => {
    const lists = await h.withTimeout(Promise.all(Array.from({ length: 8 }, () => capture.listSources())), 20000, 'listSources x8');
    for (const list of lists) assert.deepEqual(list, MOCK_SOURCES);
  });
});

describe('argument and option errors are thrown with the host status', () => {
  const start = (...args) => () => capture.startScreen(...args);
  const startAsync = (...args) => () => capture.startScreenAsync(...args);
  const on = (name) => new RegExp(` on ScreenCaptureOptions\\.${name}$`);
  const cases = [
    ['sourceId a number', start(5, {}, h.noop, h.noop), 'StringExpected', /string.*Number 5/],
    ['sourceId a boolean', start(true, {}, h.noop, h.noop), 'StringExpected', /string.*Boolean true/],
    ['sourceId an object', start({ a: 1 }, {}, h.noop, h.noop), 'StringExpected', /string.*Object \{"a":1\}/],
    ['sourceId a function', start(function namedSource() {}, {}, h.noop, h.noop), 'StringExpected', /string.*Function namedSource/],
    ['maxWidth null', start('mock-display-1', { maxWidth: null }, h.noop, h.noop), 'NumberExpected', on('maxWidth')],
    ['maxHeight a string', start('mock-display-1', { maxHeight: '5' }, h.noop, h.noop), 'NumberExpected', on('maxHeight')],
    ['fps a BigInt', start('mock-display-1', { fps: 30n }, h.noop, h.noop), 'NumberExpected', on('fps')],
    ['format a number', start('mock-display-1', { format: 1 }, h.noop, h.noop), 'StringExpected', on('format')],
    ['showCursor a number', start('mock-display-1', { showCursor: 1 }, h.noop, h.noop), 'BooleanExpected', on('showCursor')],
    ['the first bad option wins', start('mock-display-1', { showCursor: 1, maxWidth: null }, h.noop, h.noop), 'NumberExpected', on('maxWidth')],
    ['format in capitals', start('mock-display-1', { format: 'NV12' }, h.noop, h.noop), 'InvalidArg', '[INVALID_ARGUMENT] unknown pixel format NV12'],
    ['format with a blank', start('mock-display-1', { format: ' bgra' }, h.noop, h.noop), 'InvalidArg', '[INVALID_ARGUMENT] unknown pixel format  bgra'],
    ['format empty', start('mock-display-1', { format: '' }, h.noop, h.noop), 'InvalidArg', '[INVALID_ARGUMENT] unknown pixel format '],
    ['async, format unknown', startAsync('mock-display-1', { format: 'rgba' }, h.noop, h.noop), 'InvalidArg', '[INVALID_ARGUMENT] unknown pixel format rgba'],
    ['async, sourceId a number', startAsync(1, {}, h.noop, h.noop), 'StringExpected', /string/],
    ['async, maxWidth null', startAsync('mock-display-1', { maxWidth: null }, h.noop, h.noop), 'NumberExpected', on('maxWidth')],
    ['onError missing', start('mock-display-1', {}, h.noop), 'InvalidArg', /function/i],
    ['onFrame not a function', start('mock-display-1', {}, 5, h.noop), 'InvalidArg', /function/i],
    ['onError missing, async', startAsync('mock-display-1', {}, h.noop), 'InvalidArg', /function/i],
    ['onAudio not a function', () => capture.startSystemAudio('x', h.noop), 'InvalidArg', /function/i],
    ['audio onError missing', () => capture.startSystemAudio(h.noop), 'InvalidArg', /function/i],
    ['stop of a string', () => capture.stop('1'), 'NumberExpected', /number.*String/],
    ['stopAsync of a string', () => capture.stopAsync('1'), 'NumberExpected', /number.*String/],
    ['thumbnail sourceId a number', () => capture.thumbnail(1, 0, 0), 'StringExpected', /string/],
    ['thumbnail maxWidth a string', () => capture.thumbnail('mock-display-1', '0', 0), 'NumberExpected', /number/],
    ['thumbnail maxHeight missing', () => capture.thumbnail('mock-display-1', 0), 'NumberExpected', /number.*Undefined/],
    ['excludeWindow of a number', () => capture.excludeWindow(5), 'BigintExpected', ''],
    ['includeWindow of a string', () => capture.includeWindow('5'), 'BigintExpected', ''],
  ];
  for (const [name, fn, code, message] of cases) {
    test(name, () => assertThrowsCode(fn, code, message));
  }

  test('an options object that is undefined or null fails at the first read', () => {
    for (const options of [undefined, null]) {
      assert.throws(() => capture.startScreen('mock-display-1', options, h.noop, h.noop), TypeError);
    }
  });

  test('an options getter that throws hands its exception over unchanged', () => {
    for (const name of ['maxWidth', 'maxHeight', 'fps', 'format', 'showCursor']) {
      const thrown = new RangeError(`getter ${name}`);
      const options = Object.defineProperty({}, name, {
        get() {
          throw thrown;
        },
      });
      for (const startFn of [capture.startScreen, capture.startScreenAsync]) {
        assert.throws(() => startFn('mock-display-1', options, h.noop, h.noop), (error) => error === thrown);
      }
    }
  });

  test('an object is quoted by its JSON text, cut at 256 characters', () => {
    const expected = (object) => `Expected a string, got Object ${object}`;
    const longText = JSON.stringify({ a: 'x'.repeat(1000) });
    const cases = [
      // {"a":"…"} is 8 characters around the string.
      ['exactly 256 characters', { a: 'x'.repeat(248) }, expected(JSON.stringify({ a: 'x'.repeat(248) }))],
      ['257 characters', { a: 'x'.repeat(249) }, expected(`${JSON.stringify({ a: 'x'.repeat(249) }).slice(0, 256)}…`)],
      ['a huge object', { a: 'x'.repeat(1000) }, expected(`${longText.slice(0, 256)}…`)],
      ['characters beyond one byte', { a: '€'.repeat(300) }, expected(`{"a":"${'€'.repeat(250)}…`)],
    ];
    for (const [name, object, message] of cases) {
      assert.throws(() => capture.startScreen(object, {}, h.noop, h.noop), { code: 'StringExpected', message }, name);
    }
  });

  test('an object without JSON text is described by its type, and its exception stays inside', () => {
    const cycle = {};
    cycle.self = cycle;
    const thrown = new RangeError('toJSON');
    const cases = [
      ['a cycle', cycle],
      ['a BigInt inside', { n: 1n }],
      ['a throwing toJSON', { toJSON() { throw thrown; } }],
    ];
    for (const [name, object] of cases) {
      assert.throws(
        () => capture.startScreen(object, {}, h.noop, h.noop),
        { name: 'Error', code: 'StringExpected', reason: 'INVALID_ARGUMENT', message: 'Expected a string, got Object' },
        name,
      );
    }
  });

  test('failed calls issue no session id', async () => {
    const first = capture.startSystemAudio(h.noop, h.noop);
    for (const [, fn] of cases) assert.throws(fn);
    assert.throws(() => capture.startScreen('nope', {}, h.noop, h.noop));
    await assert.rejects(capture.startScreenAsync('nope', {}, h.noop, h.noop));
    const second = capture.startSystemAudio(h.noop, h.noop);
    assert.equal(second, first + 1);
    assert.equal(capture.stop(first), true);
    assert.equal(capture.stop(second), true);
  });
});

describe('backend failures', () => {
  const notFound = (id) => ({
    name: 'Error',
    code: 'GenericFailure',
    reason: 'SOURCE_NOT_FOUND',
    message: `[SOURCE_NOT_FOUND] There is no display or window called ${id}.`,
  });
  test('startScreen throws SOURCE_NOT_FOUND as GenericFailure', () => {
    for (const id of ['nope', 'mock-display-1 ', 'MOCK-DISPLAY-1', '']) {
      assert.throws(() => capture.startScreen(id, {}, h.noop, h.noop), notFound(id));
    }
  });

  test('startScreenAsync and thumbnail reject with it', async () => {
    await assert.rejects(capture.startScreenAsync('nope', {}, h.noop, h.noop), notFound('nope'));
    await assert.rejects(capture.thumbnail('mock-window-3', 0, 0), notFound('mock-window-3'));
  });
});

describe('sessions', () => {
  test('ids count up across screen and audio sessions; stop is true once, then false', async () => {
    const audio = capture.startSystemAudio(h.noop, h.noop);
    const screen = capture.startScreen('mock-window-2', { maxWidth: 320 }, h.noop, h.noop);
    const asyncScreen = await h.withTimeout(
      capture.startScreenAsync('mock-display-1', { maxWidth: 320 }, h.noop, h.noop),
      20000,
      'startScreenAsync',
    );
    assert.deepEqual([screen, asyncScreen], [audio + 1, audio + 2]);
    assert.equal(capture.stop(audio), true);
    assert.equal(capture.stop(audio), false);
    assert.equal(await capture.stopAsync(screen), true);
    assert.equal(await capture.stopAsync(screen), false);
    assert.equal(capture.stop(asyncScreen), true);
    assert.equal(await capture.stopAsync(4000000000), false);
    assert.equal(capture.stop(0), false);
  });

  test('a session started with startScreenAsync delivers frames', async () => {
    const frames = [];
    let id;
    await h.withTimeout(
      new Promise((resolve, reject) => {
        capture
          .startScreenAsync('mock-display-1', { maxWidth: 320 }, (frame) => {
            frames.push(frame);
            if (frames.length === 3) resolve();
          }, reject)
          .then((value) => (id = value), reject);
      }),
      20000,
      'frames of an async session',
    );
    assert.equal(typeof id, 'number');
    assert.equal(await capture.stopAsync(id), true);
    assert.deepEqual(frames.map((f) => f.sequence).slice(0, 3), [0, 1, 2]);
  });
});

describe('screen frames', () => {
  test('Frame records carry the picture, its number and its time', async () => {
    const before = capture.nowUs();
    const receivedAt = [];
    const frames = await h.collectFrames(capture, 'mock-display-1', {}, 4, {
      onFrame: () => receivedAt.push(capture.nowUs()),
    });
    frames.forEach((frame, i) => {
      assertRecordShape(frame, h.FRAME_KEYS);
      assert.ok(Buffer.isBuffer(frame.data));
      assert.deepEqual([frame.width, frame.height, frame.format, frame.data.length], [1920, 1080, 'bgra', 1920 * 1080 * 4]);
      assert.equal(h.counterValue(frame), frame.sequence);
      assert.ok(frame.timestampUs >= before);
      // A frame is emitted at its scheduled time, never before.
      assert.ok(receivedAt[i] >= frame.timestampUs);
    });
    assert.deepEqual(frames.map((f) => f.sequence), [0, 1, 2, 3]);
    const start = frames[0].timestampUs;
    for (const frame of frames) {
      assert.ok(Math.abs(frame.timestampUs - (start + (frame.sequence * 1e6) / 30)) < 1e-3);
    }
  });

  // [what, options, width, height, format, frames per second]
  const undefinedOptions = { maxWidth: undefined, maxHeight: undefined, fps: undefined, format: undefined, showCursor: undefined };
  const normalisation = [
    ['{}', {}, 1920, 1080, 'bgra', 30],
    ['every option undefined', undefinedOptions, 1920, 1080, 'bgra', 30],
    ['limits of 0 and an unknown option', { maxWidth: 0, maxHeight: 0, somethingElse: 'ignored' }, 1920, 1080, 'bgra', 30],
    ['fps 0', { maxWidth: 320, fps: 0 }, 320, 180, 'bgra', 1],
    ['fps 500', { maxWidth: 320, fps: 500 }, 320, 180, 'bgra', 120],
    ['fps 120', { maxWidth: 320, fps: 120 }, 320, 180, 'bgra', 120],
    ['fractional numbers', { maxWidth: 320.9, fps: 60.7 }, 320, 180, 'bgra', 60],
    ['nv12 without cursor', { maxWidth: 320, format: 'nv12', showCursor: false }, 320, 180, 'nv12', 30],
  ];
  for (const [what, options, width, height, format, fps] of normalisation) {
    test(`options ${what} give ${width}x${height} ${format} at ${fps} fps`, async () => {
      const frames = await h.collectFrames(capture, 'mock-display-1', options, 2);
      for (const frame of frames) {
        assert.deepEqual([frame.width, frame.height, frame.format], [width, height, format]);
        assert.equal(frame.data.length, format === 'nv12' ? (width * height * 3) / 2 : width * height * 4);
      }
      assert.ok(Math.abs(frameInterval(frames) - 1e6 / fps) < 1e-3, `interval ${frameInterval(frames)}`);
    });
  }

  // [source, options, width, height]
  const sizes = [
    ['mock-display-2', {}, 3840, 2160],
    ['mock-display-2', { maxWidth: 1280 }, 1280, 720],
    ['mock-display-1', { maxWidth: 641 }, 640, 360],
    ['mock-display-1', { maxWidth: 1, maxHeight: 1 }, 2, 2],
    ['mock-window-1', { maxWidth: 320, maxHeight: 320 }, 320, 200],
    ['mock-window-2', { maxHeight: 200 }, 320, 200],
    ['mock-window-2', { maxWidth: 3000, maxHeight: 3000 }, 960, 600],
  ];
  for (const [source, options, width, height] of sizes) {
    test(`${source} with ${JSON.stringify(options)} gives ${width}x${height} frames`, async () => {
      const [frame] = await h.collectFrames(capture, source, options, 1);
      assert.deepEqual([frame.width, frame.height, frame.data.length], [width, height, width * height * 4]);
    });
  }

  // Both sessions run at once, so the window-visible state is the same for both.
  const nv12Cases = [
    ['mock-display-1', {}],
    ['mock-window-2', { maxWidth: 330 }],
  ];
  for (const [source, options] of nv12Cases) {
    test(`nv12 frames of ${source} are the converted bgra frames of the same number`, async () => {
      const count = 4;
      const [bgra, nv12] = await Promise.all([
        h.collectFrames(capture, source, { ...options, format: 'bgra' }, count),
        h.collectFrames(capture, source, { ...options, format: 'nv12' }, count),
      ]);
      const bySequence = new Map(bgra.map((frame) => [frame.sequence, frame]));
      let compared = 0;
      for (const frame of nv12) {
        const reference = bySequence.get(frame.sequence);
        if (!reference) continue;
        assert.deepEqual([frame.width, frame.height], [reference.width, reference.height]);
        assert.equal(frame.data.length, (frame.width * frame.height * 3) / 2);
        assert.ok(frame.data.equals(h.bgraToNv12(reference.data, reference.width, reference.height)), `frame ${frame.sequence}`);
        compared++;
      }
      assert.ok(compared >= 2, `only ${compared} frame numbers in common`);
    });
  }

  test('a slow onFrame never has more than 3 frames outstanding and sees gaps', async () => {
    const fps = 30;
    let slow;
    let blockEndUs;
    const frames = await h.collectFrames(
      capture,
      'mock-display-1',
      { maxWidth: 320, fps },
      (all) => blockEndUs !== undefined && all.filter((f) => f.timestampUs > blockEndUs).length >= 10,
      {
        onFrame: (frame) => {
          if (slow) return;
          slow = frame;
          h.blockThread(1000);
          blockEndUs = capture.nowUs();
        },
      },
    );
    const later = frames.slice(frames.indexOf(slow) + 1);
    // Frames scheduled well inside the blocked second were produced while `slow` was still running;
    // the limit lets at most two of them wait behind it.
    const producedWhileBlocked = later.filter((f) => f.timestampUs < blockEndUs - 250000);
    assert.ok(1 + producedWhileBlocked.length <= 3, `${1 + producedWhileBlocked.length} frames outstanding`);
    const sequences = [slow, ...later].map((f) => f.sequence);
    const gaps = sequences.slice(1).map((s, i) => s - sequences[i]);
    assert.ok(gaps.every((gap) => gap >= 1), `sequences ${sequences}`);
    assert.ok(gaps.some((gap) => gap > 1), `no gap in ${sequences}`);
    // Once the callback is fast again, frames flow without gaps.
    const longestRun = gaps.reduce(([run, best], gap) => (gap === 1 ? [run + 1, Math.max(best, run + 1)] : [0, best]), [0, 0])[1];
    assert.ok(longestRun >= 5, `sequences ${sequences}`);
  });
});

describe('thumbnail', () => {
  // [source, maxWidth, maxHeight, width, height]
  const cases = [
    ['mock-display-2', 0, 0, 1920, 1080],
    ['mock-display-1', 1280, 0, 1280, 720],
    ['mock-window-1', 320, 320, 320, 200],
    ['mock-window-2', 0, 200, 320, 200],
  ];
  for (const [source, maxWidth, maxHeight, width, height] of cases) {
    test(`${source} limited to ${maxWidth}x${maxHeight} is ${width}x${height}`, async () => {
      const before = capture.nowUs();
      const frame = await h.withTimeout(capture.thumbnail(source, maxWidth, maxHeight), 20000, 'thumbnail');
      const after = capture.nowUs();
      assertRecordShape(frame, h.FRAME_KEYS);
      assert.deepEqual(
        [frame.width, frame.height, frame.format, frame.sequence, frame.data.length],
        [width, height, 'bgra', 0, width * height * 4],
      );
      assert.ok(frame.timestampUs >= before && frame.timestampUs <= after);
      assert.equal(h.counterValue(frame), 0);
    });
  }

  test('is the picture of frame 0 at 30 fps', async () => {
    const [thumb, frames] = await Promise.all([
      h.withTimeout(capture.thumbnail('mock-display-1', 0, 0), 20000, 'thumbnail'),
      h.collectFrames(capture, 'mock-display-1', { fps: 30 }, 1),
    ]);
    assert.equal(frames[0].sequence, 0);
    assert.ok(thumb.data.equals(frames[0].data));
  });
});

describe('system audio', () => {
  test('chunks of 10 ms of the 330 Hz stereo tone, back to back', async () => {
    const before = capture.nowUs();
    const chunks = await h.collectAudio(capture, 4);
    const start = chunks[0].timestampUs;
    assert.ok(start >= before);
    chunks.forEach((chunk, k) => {
      assertRecordShape(chunk, h.AUDIO_KEYS);
      assert.ok(Buffer.isBuffer(chunk.data));
      assert.deepEqual(
        [chunk.channels, chunk.sampleRate, chunk.frames, chunk.data.length],
        [2, 48000, 480, 3840],
      );
      assert.ok(Math.abs(chunk.timestampUs - (start + 10000 * k)) < 1e-3, `chunk ${k} at ${chunk.timestampUs - start}`);
      for (let i = 0; i < 480; i++) {
        const left = chunk.data.readFloatLE(8 * i);
        assert.equal(chunk.data.readFloatLE(8 * i + 4), left);
        assert.ok(Math.abs(left - h.toneSample(480 * k + i)) < 1e-6, `chunk ${k} frame ${i}: ${left}`);
      }
    });
    const firstLeft = [0, 1, 2, 3].map((i) => chunks[0].data.readFloatLE(8 * i));
    [0, 0.0107959, 0.0215716, 0.0323071].forEach((expected, i) => assert.ok(Math.abs(firstLeft[i] - expected) < 1e-7));
  });

  test('a chunk is delivered only once its 10 ms have passed', async () => {
    const seen = [];
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no audio')), 20000);
      const id = capture.startSystemAudio((chunk) => {
        seen.push([chunk.timestampUs, capture.nowUs()]);
        if (seen.length === 3) {
          clearTimeout(timer);
          capture.stop(id);
          resolve();
        }
      }, reject);
    });
    for (const [timestampUs, receivedAt] of seen.slice(0, 3)) assert.ok(receivedAt >= timestampUs + 10000);
  });
});

describe('excluded windows', () => {
  const max = 2n ** 64n - 1n;
  // [operation, window id, answer, list afterwards]
  const steps = [
    ['excludeWindow', 9n, true, [9n]],
    ['excludeWindow', 3n, true, [3n, 9n]],
    ['excludeWindow', 9n, true, [3n, 9n]],
    ['includeWindow', 3n, true, [9n]],
    ['includeWindow', 42n, true, [9n]],
    ['excludeWindow', -5n, true, [5n, 9n]],
    ['excludeWindow', 2n ** 64n + 11n, true, [5n, 9n, 11n]],
    ['excludeWindow', max, true, [5n, 9n, 11n, max]],
    ['excludeWindow', 0n, true, [0n, 5n, 9n, 11n, max]],
    ['includeWindow', -11n, true, [0n, 5n, 9n, max]],
  ];
  test('the list is kept sorted, once per id, from the first 64-bit word', () => {
    for (const [operation, id, answer, list] of steps) {
      assert.equal(capture[operation](id), answer, `${operation}(${id})`);
      assert.deepEqual(capture.excludedWindows(), list, `after ${operation}(${id})`);
    }
  });
});

'use strict';
// The capture addon without TESSORIN_CAPTURE_MOCK: the ScreenCaptureKit backend. Where the
// platform lacks it, every operation must fail cleanly with the permission error, nothing may
// hang, and argument errors still come first.

const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

h.resetCaptureEnv();
const capture = require('../../capture.js');

after(() => h.failIfLoopStaysHeld());

// Linux has a real backend of its own (capture-x11*.test.js); the simulated Mac that refuses
// everything is reached from JavaScript only on the other platforms without ScreenCaptureKit.
const skip =
  process.platform === 'linux'
    ? 'Linux uses the x11 backend; ScreenCaptureKit without a Mac is covered by the C++ tests'
    : false;
const withoutPlatform = process.platform !== 'darwin';

test('the backend is screencapturekit', { skip }, () => {
  assert.equal(capture.backend(), 'screencapturekit');
});

// On a Mac the real framework answers: hosted runners grant screen recording to the shell, a Mac
// without the permission refuses; either way the listing settles, never hangs.
test(
  'listSources settles within 20 s with a display, or with the permission error',
  { skip: process.platform !== 'darwin' && 'needs macOS: the real ScreenCaptureKit' },
  async () => {
    const outcome = await h.withTimeout(
      capture.listSources().then(
        (sources) => ({ sources }),
        (error) => ({ error }),
      ),
      20000,
      'listSources',
    );
    if (outcome.error) {
      assert.equal(outcome.error.reason, 'PERMISSION_DENIED', `rejected with ${outcome.error.message}`);
    } else {
      const displays = outcome.sources.filter((source) => source.kind === 'display');
      assert.ok(displays.length >= 1, `no display among ${JSON.stringify(outcome.sources)}`);
      for (const display of displays) assert.ok(display.width > 0 && display.height > 0, JSON.stringify(display));
    }
  },
);

describe('on a machine without ScreenCaptureKit', { skip: skip || (!withoutPlatform && 'this machine has ScreenCaptureKit') }, () => {
  const refused = {
    name: 'Error',
    code: 'GenericFailure',
    reason: 'PERMISSION_DENIED',
    message: "[PERMISSION_DENIED] Screen recording isn't allowed for Tessorin.",
  };

  test('permission reads as not determined, and a request as denied', () => {
    assert.equal(capture.permissionStatus(), 'not-determined');
    assert.equal(capture.requestPermission(), 'denied');
  });

  const synchronous = [
    ['startScreen', () => capture.startScreen('sck-display-1', {}, h.noop, h.noop)],
    ['startSystemAudio', () => capture.startSystemAudio(h.noop, h.noop)],
  ];
  for (const [name, call] of synchronous) {
    test(`${name} throws the permission error`, () => assert.throws(call, refused));
  }

  const promised = [
    ['listSources', () => capture.listSources()],
    ['thumbnail', () => capture.thumbnail('sck-display-1', 0, 0)],
    ['startScreenAsync', () => capture.startScreenAsync('sck-display-1', { fps: 60 }, h.noop, h.noop)],
  ];
  for (const [name, call] of promised) {
    test(`${name} rejects with the permission error`, async () => {
      await assert.rejects(h.withTimeout(call(), 20000, name), refused);
    });
  }

  test('argument errors are thrown before the backend is asked', () => {
    assert.throws(() => capture.startScreen('sck-display-1', { format: 'yuv' }, h.noop, h.noop), {
      code: 'InvalidArg',
      message: '[INVALID_ARGUMENT] unknown pixel format yuv',
    });
    assert.throws(() => capture.startScreenAsync('sck-display-1', { maxWidth: null }, h.noop, h.noop), {
      code: 'NumberExpected',
      message: /on ScreenCaptureOptions\.maxWidth$/,
    });
  });

  test('exclusions are answered and listed', () => {
    assert.equal(capture.excludeWindow(77n), true);
    assert.deepEqual(capture.excludedWindows(), [77n]);
    assert.equal(capture.includeWindow(77n), true);
    assert.deepEqual(capture.excludedWindows(), []);
  });

  test('no session was ever registered', async () => {
    assert.equal(capture.stop(1), false);
    assert.equal(await h.withTimeout(capture.stopAsync(1), 20000, 'stopAsync'), false);
  });
});

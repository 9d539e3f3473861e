'use strict';
// The input addon on its real backend where it cannot read input: the event tap on a machine
// where no tap can be made, and on Linux the XInput2 backend without a display. Every call must
// answer at once, and start must fail cleanly. On a Mac the answers depend on the machine's Input
// Monitoring setting, so the event-tap tests are skipped there.
delete process.env.TESSORIN_INPUT_MOCK;
const onLinux = process.platform === 'linux';
const realBackend = onLinux ? 'xinput2' : 'cgeventtap';
if (onLinux) {
  delete process.env.DISPLAY;
  delete process.env.WAYLAND_DISPLAY;
}
const eventTapOnly = {
  skip:
    (onLinux && 'Linux uses the xinput2 backend; the event tap without access is covered by the C++ tests') ||
    (process.platform === 'darwin' && 'this machine has Quartz event taps'),
};
const linuxOnly = !onLinux && 'the xinput2 backend is chosen on Linux only';

const test = require('node:test');
const assert = require('node:assert/strict');
const input = require('../../input.js');
const { noop, runFixture, describeRun, failIfLoopStaysHeld } = require('./helpers.js');

failIfLoopStaysHeld();

const withoutTaps = process.platform !== 'darwin';
const onlyWithoutTaps = { skip: !withoutTaps && 'this machine has Quartz event taps' };

const PERMISSION_DENIED = {
  name: 'Error',
  code: 'GenericFailure',
  reason: 'PERMISSION_DENIED',
  message: '[PERMISSION_DENIED] Tessorin needs Input Monitoring access to see clicks.',
};

test('backend and permission answers', eventTapOnly, () => {
  assert.equal(input.backend(), 'cgeventtap');
  // Without access the check reports not-determined (never denied); asking reports denied.
  assert.equal(input.permissionStatus(), 'not-determined');
  assert.equal(input.requestPermission(), 'denied');
  assert.equal(input.permissionStatus(), 'not-determined');
  assert.equal(typeof input.nowUs(), 'number');
});

test('start fails with PERMISSION_DENIED and leaves nothing behind', eventTapOnly, () => {
  let called = 0;
  const count = () => (called += 1);
  for (const options of [{}, { hz: 1 }, { hz: 1000, keys: true }, { keys: false }]) {
    assert.throws(
      () => input.start(options, count, count),
      (error) => {
        assert.equal(error.constructor, Error);
        assert.deepEqual({ name: error.name, code: error.code, reason: error.reason, message: error.message }, PERMISSION_DENIED);
        return true;
      },
      JSON.stringify(options),
    );
  }
  assert.equal(called, 0);
  assert.equal(input.stop(1), false);
  // The file ending (see failIfLoopStaysHeld) shows that no callback still holds the loop.
});

test('argument errors come before the backend is asked', () => {
  assert.throws(() => input.start({ hz: null }, noop, noop), {
    code: 'NumberExpected',
    message: /InputStartOptions\.hz/,
  });
  assert.throws(() => input.start({ keys: 1 }, noop, noop), {
    code: 'BooleanExpected',
    message: /InputStartOptions\.keys/,
  });
  assert.throws(() => input.start({}, noop), { code: 'InvalidArg' });
  assert.throws(() => input.stop('x'), { code: 'NumberExpected' });
});

test('only exactly "1" chooses the mock, once per process', async () => {
  const cases = [
    [undefined, realBackend],
    ['', realBackend],
    ['true', realBackend],
    ['1 ', realBackend],
    ['0', realBackend],
    ['1', 'mock'],
  ];
  const runs = await Promise.all(
    cases.map(([value]) =>
      runFixture('input-backend-choice.js', { env: { TESSORIN_INPUT_MOCK: value, DISPLAY: '', WAYLAND_DISPLAY: '' } }),
    ),
  );
  cases.forEach(([value, backend], i) => {
    const run = runs[i];
    assert.equal(run.code, 0, describeRun(run));
    // The second answer comes after the variable was flipped: the first choice stays.
    assert.deepEqual(run.result.backends, [backend, backend], `TESSORIN_INPUT_MOCK=${JSON.stringify(value)}`);
    // Without a display X11 lets no one read input.
    if (backend === 'mock') assert.equal(run.result.permissionStatus, 'granted');
    else if (onLinux) assert.equal(run.result.permissionStatus, 'denied');
    else if (process.platform !== 'darwin') assert.equal(run.result.permissionStatus, 'not-determined');
  });
});

test('xinput2 without a display: backend and permission answers', { skip: linuxOnly }, () => {
  assert.equal(input.backend(), 'xinput2');
  assert.equal(input.permissionStatus(), 'denied');
  assert.equal(input.requestPermission(), 'denied');
});

test('xinput2 without a display: start fails at once with NOT_AVAILABLE saying why and what to do', { skip: linuxOnly }, () => {
  const cases = [
    [{}, /^\[NOT_AVAILABLE\] No X display is reachable: DISPLAY is not set\. Run inside an X11 desktop session/],
    [{ WAYLAND_DISPLAY: 'wayland-0' }, /^\[NOT_AVAILABLE\] No X display is reachable: this is a Wayland session without XWayland/],
    [{ DISPLAY: ':424242' }, /^\[NOT_AVAILABLE\] No X display is reachable: the X server at DISPLAY=":424242" refused/],
  ];
  let called = 0;
  const count = () => (called += 1);
  for (const [env, message] of cases) {
    Object.assign(process.env, env);
    try {
      for (const options of [{}, { hz: 1000, keys: true }]) {
        const startedAt = Date.now();
        assert.throws(() => input.start(options, count, count), { code: 'GenericFailure', message }, JSON.stringify(env));
        // At once: no connection attempt is left to time out.
        assert.ok(Date.now() - startedAt < 2000);
      }
    } finally {
      for (const name of Object.keys(env)) delete process.env[name];
    }
  }
  assert.equal(called, 0);
  assert.equal(input.stop(1), false);
});

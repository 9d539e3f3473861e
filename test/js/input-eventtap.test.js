'use strict';
// The input addon on its event-tap backend, on a machine where no event tap can be made: every
// call must answer at once, and start must fail cleanly. On a Mac the answers depend on the
// machine's Input Monitoring setting, so those tests are skipped there.
delete process.env.TESSORIN_INPUT_MOCK;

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
  message: '[PERMISSION_DENIED] Tessorin needs Input Monitoring access to see clicks.',
};

test('backend and permission answers', onlyWithoutTaps, () => {
  assert.equal(input.backend(), 'cgeventtap');
  // Without access the check reports not-determined (never denied); asking reports denied.
  assert.equal(input.permissionStatus(), 'not-determined');
  assert.equal(input.requestPermission(), 'denied');
  assert.equal(input.permissionStatus(), 'not-determined');
  assert.equal(typeof input.nowUs(), 'number');
});

test('start fails with PERMISSION_DENIED and leaves nothing behind', onlyWithoutTaps, () => {
  let called = 0;
  const count = () => (called += 1);
  for (const options of [{}, { hz: 1 }, { hz: 1000, keys: true }, { keys: false }]) {
    assert.throws(
      () => input.start(options, count, count),
      (error) => {
        assert.equal(error.constructor, Error);
        assert.deepEqual({ name: error.name, code: error.code, message: error.message }, PERMISSION_DENIED);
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
    [undefined, 'cgeventtap'],
    ['', 'cgeventtap'],
    ['true', 'cgeventtap'],
    ['1 ', 'cgeventtap'],
    ['0', 'cgeventtap'],
    ['1', 'mock'],
  ];
  const runs = await Promise.all(
    cases.map(([value]) => runFixture('input-backend-choice.js', { env: { TESSORIN_INPUT_MOCK: value } })),
  );
  cases.forEach(([value, backend], i) => {
    const run = runs[i];
    assert.equal(run.code, 0, describeRun(run));
    // The second answer comes after the variable was flipped: the first choice stays.
    assert.deepEqual(run.result.backends, [backend, backend], `TESSORIN_INPUT_MOCK=${JSON.stringify(value)}`);
    if (backend === 'mock') assert.equal(run.result.permissionStatus, 'granted');
    else if (withoutTaps) assert.equal(run.result.permissionStatus, 'not-determined');
  });
});

'use strict';
// The frame objects onFrame receives are the same whether capture.js's frame builder builds them
// or the addon does (as it does when loaded without capture.js): the replay addon hands one table
// of frames to the screen sink both ways.

const test = require('node:test');
const assert = require('node:assert/strict');
const { buildFrame } = require('../../lib/capture-frame-builder.js');
const { loadReplayAddon, FRAME_KEYS, failIfLoopStaysHeld, replayed, exactly } = require('./helpers.js');

failIfLoopStaysHeld();

const replayer = loadReplayAddon('tessorin_capture_frame_replay');

test('the frame builder builds exactly the objects the addon builds, and both refuse a builder that is no function', async () => {
  const built = await replayed(replayer);
  for (const value of [undefined, null, 1, 'buildFrame', {}]) {
    assert.throws(() => replayer.installFrameBuilder(value), { code: 'FunctionExpected', reason: 'INVALID_ARGUMENT' });
  }

  const builderFrames = [];
  replayer.installFrameBuilder((onFrame, ...values) => buildFrame((frame) => {
    builderFrames.push(frame);
    onFrame(frame);
  }, ...values));
  const fromBuilder = await replayed(replayer);
  assert.deepEqual(fromBuilder, builderFrames, 'every frame went through the builder');

  assert.equal(fromBuilder.length, built.length);
  for (let f = 0; f < built.length; f += 1) {
    assert.deepEqual(exactly(fromBuilder[f]), exactly(built[f]), `frame ${f}`);
    assert.ok(Buffer.isBuffer(fromBuilder[f].data), `frame ${f}`);
  }
  assert.deepEqual(Object.keys(built[0]), FRAME_KEYS);
  // The table's edge values came through as the addon has them.
  assert.deepEqual(
    built.map(({ width, height, format, timestampUs, sequence, data }) => [width, height, format, timestampUs, sequence, data.length]),
    [
      [4, 2, 'bgra', 412337716.25, 0, 32],
      [4000000000, 4294967295, 'nv12', -0, 4294967295, 6],
      [2, 2, 'bgra', 1e300, 2147483648, 0],
    ],
  );
});

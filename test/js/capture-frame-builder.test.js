'use strict';
// The frame objects onFrame receives are the same whether capture.js's frame builder builds them
// or the addon does (as it does when loaded without capture.js): the replay addon hands one table
// of frames to the screen sink both ways.

const fs = require('node:fs');
const test = require('node:test');
const assert = require('node:assert/strict');
const { buildFrame } = require('../../lib/capture-frame-builder.js');
const { frameReplayAddonPath, FRAME_KEYS, failIfLoopStaysHeld } = require('./helpers.js');

failIfLoopStaysHeld();

assert.ok(
  fs.existsSync(frameReplayAddonPath),
  `${frameReplayAddonPath} is missing: configure with -DTESSORIN_BUILD_TESTS=ON and build tessorin_capture_frame_replay`,
);
const replayer = require(frameReplayAddonPath);

function replay() {
  return new Promise((resolve, reject) => {
    const frames = [];
    const expected = replayer.replay(
      (frame) => {
        frames.push(frame);
        if (frames.length === expected) resolve(frames);
      },
      (error) => reject(new Error(`${error.code} ${error.message}`)),
    );
  });
}

// Everything about a frame object JavaScript can see: prototype, own keys in order, and each
// property's attributes and value (compared with Object.is by deepStrictEqual; Buffers by their
// bytes and prototype).
function exactly(frame) {
  return {
    prototype: Object.getPrototypeOf(frame),
    extensible: Object.isExtensible(frame),
    properties: Reflect.ownKeys(frame).map((key) => [key, Object.getOwnPropertyDescriptor(frame, key)]),
  };
}

test('the frame builder builds exactly the objects the addon builds', async () => {
  const built = await replay();

  let builderCalls = 0;
  replayer.installFrameBuilder((...args) => {
    builderCalls += 1;
    return buildFrame(...args);
  });
  const fromBuilder = await replay();
  assert.equal(builderCalls, fromBuilder.length, 'every frame went through the builder');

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

test('the builder refuses what is not a function', () => {
  for (const value of [undefined, null, 1, 'buildFrame', {}]) {
    assert.throws(() => replayer.installFrameBuilder(value), { code: 'FunctionExpected', reason: 'INVALID_ARGUMENT' });
  }
});

'use strict';
// Run by scripts/test-arm64.js in an aarch64 Node under qemu-user, with TESSORIN_BUILD_DIR naming
// the aarch64 build: both addons load, and one second of a mock NV12 stream arrives, each frame
// exactly the reference conversion of the BGRA frame of the same number (the NEON kernel made the
// NV12 ones). Prints one JSON line; exits non-zero on any fault.

const assert = require('node:assert/strict');
const h = require('../js/helpers.js');

h.resetCaptureEnv({ TESSORIN_CAPTURE_MOCK: '1' });
process.env.TESSORIN_INPUT_MOCK = '1';
const capture = require('../../capture.js');
const input = require('../../input.js');

const SECONDS = 1;
const OPTIONS = { maxWidth: 640, fps: 30 };

// Frames of one format for SECONDS, from the first frame on.
function collectFor(format) {
  return new Promise((resolve, reject) => {
    const frames = [];
    const id = capture.startScreen('mock-display-1', { ...OPTIONS, format }, (frame) => frames.push(frame), (error) =>
      reject(new Error(`${format} stream: ${error.code} ${error.message}`)),
    );
    setTimeout(() => {
      capture.stop(id);
      resolve(frames);
    }, SECONDS * 1000);
  });
}

async function main() {
  assert.equal(process.arch, 'arm64');
  assert.equal(capture.backend(), 'mock');
  assert.equal(input.backend(), 'mock');
  const [bgra, nv12] = await Promise.all([collectFor('bgra'), collectFor('nv12')]);
  assert.ok(nv12.length > 0, 'no NV12 frame in a second');
  const bySequence = new Map(bgra.map((frame) => [frame.sequence, frame]));
  let compared = 0;
  for (const frame of nv12) {
    assert.deepEqual([frame.width, frame.height, frame.format], [640, 360, 'nv12']);
    assert.equal(frame.data.length, (640 * 360 * 3) / 2);
    const reference = bySequence.get(frame.sequence);
    if (!reference) continue;
    assert.equal(h.counterValue(reference), reference.sequence & 0xffff, `counter of frame ${reference.sequence}`);
    assert.ok(frame.data.equals(h.bgraToNv12(reference.data, reference.width, reference.height)), `frame ${frame.sequence}`);
    compared++;
  }
  assert.ok(compared >= 2, `only ${compared} frame numbers in common`);

  // The input addon's mock session delivers batches too.
  const batches = await new Promise((resolve, reject) => {
    const seen = [];
    const id = input.start({}, (events) => seen.push(events), (error) => reject(new Error(`input: ${error.message}`)));
    setTimeout(() => {
      input.stop(id);
      resolve(seen);
    }, 500);
  });
  assert.ok(batches.length > 0, 'no input batch in half a second');

  console.log(JSON.stringify({ nv12Frames: nv12.length, bgraFrames: bgra.length, compared, inputBatches: batches.length }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

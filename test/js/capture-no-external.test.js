'use strict';
// The addon built as for a host that refuses external Buffers: frame and audio data arrive as
// copies, with the same bytes as the regular build delivers.

const fs = require('node:fs');
const v8 = require('node:v8');
const vm = require('node:vm');
const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

h.resetCaptureEnv({ TESSORIN_CAPTURE_MOCK: '1' });
const regular = require('../../capture.js');

after(() => h.failIfLoopStaysHeld());

describe('a host without external Buffers', () => {
  assert.ok(
    fs.existsSync(h.noExternalAddonPath),
    `${h.noExternalAddonPath} is missing: configure with -DTESSORIN_BUILD_TESTS=ON and build tessorin_capture_no_external`,
  );
  const copying = require(h.noExternalAddonPath);

  // [source, options]
  const cases = [
    ['mock-display-1', {}],
    ['mock-window-1', { maxWidth: 640, format: 'nv12' }],
  ];
  for (const [source, options] of cases) {
    test(`frames of ${source} ${JSON.stringify(options)} equal the regular build's frames`, async () => {
      const [copied, external] = await Promise.all([
        h.collectFrames(copying, source, options, 3),
        h.collectFrames(regular, source, options, 3),
      ]);
      const bySequence = new Map(external.map((frame) => [frame.sequence, frame]));
      let compared = 0;
      for (const frame of copied) {
        assert.deepEqual(Object.keys(frame), h.FRAME_KEYS);
        const reference = bySequence.get(frame.sequence);
        if (!reference) continue;
        assert.deepEqual([frame.width, frame.height, frame.format], [reference.width, reference.height, reference.format]);
        assert.ok(frame.data.equals(reference.data), `frame ${frame.sequence}`);
        compared++;
      }
      assert.ok(compared >= 2, `only ${compared} frame numbers in common`);
    });
  }

  test('thumbnails equal the regular build\'s', async () => {
    const [copied, external] = await h.withTimeout(
      Promise.all([copying.thumbnail('mock-display-2', 1280, 0), regular.thumbnail('mock-display-2', 1280, 0)]),
      20000,
      'thumbnails',
    );
    assert.deepEqual([copied.width, copied.height], [1280, 720]);
    assert.ok(copied.data.equals(external.data));
  });

  test('audio chunks equal the regular build\'s', async () => {
    const [copied, external] = await Promise.all([h.collectAudio(copying, 3), h.collectAudio(regular, 3)]);
    copied.forEach((chunk, k) => {
      assert.deepEqual(Object.keys(chunk), h.AUDIO_KEYS);
      assert.equal(chunk.data.length, 3840);
      assert.ok(chunk.data.equals(external[k].data), `chunk ${k}`);
    });
  });

  test('collected copies free cleanly', async () => {
    await h.collectFrames(copying, 'mock-display-1', { maxWidth: 320 }, 20);
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    for (let i = 0; i < 3; i++) {
      gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
    // The addon still works after its buffers were collected.
    assert.equal((await h.collectFrames(copying, 'mock-display-1', { maxWidth: 320 }, 2)).length, 2);
  });
});

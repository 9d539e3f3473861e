'use strict';
// The recorder on a real Linux desktop: a private Xvfb, openbox and PulseAudio; the files it
// writes are read back (and by ffprobe where it is installed).

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./helpers.js');
const { runRecorder, assertRecordingPlays } = require('./recorder-helpers.js');
const { startDesktop, desktopSkipReason } = require('./desktop-servers.js');

const skip =
  (process.platform !== 'linux' && 'the x11 backend is the Linux backend') ||
  desktopSkipReason({ windowManager: true, sound: true });


test('the recorder records the real desktop, its sound and input into files that read back', { skip }, async (t) => {
  const desktop = await startDesktop({ windowManager: true, sound: true });
  t.after(() => desktop.stop());
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-record-x11-'));
  t.after(() => fs.rmSync(out, { recursive: true, force: true }));
  const env = {
    ...desktop.env,
    TESSORIN_BUILD_DIR: h.buildDir,
    TESSORIN_CAPTURE_MOCK: '0',
    TESSORIN_INPUT_MOCK: '0',
  };
  const result = await runRecorder(['--seconds', '2', '--out', out, '--raw'], { env, mock: false, timeoutMs: 60000 });
  assert.equal(result.code, 0, `${result.stdout}\n${result.stderr}`);
  assert.match(result.stdout, /backends: capture x11, input xinput2/);
  assert.match(result.stdout, /Recorded 2\.0+ s of x11-display-\d+/);

  const video = fs.readFileSync(path.join(out, 'video.y4m'));
  const header = video.toString('latin1', 0, video.indexOf(0x0a));
  assert.match(header, /^YUV4MPEG2 W1280 H720 F30:1/);
  const frameBytes = 'FRAME\n'.length + (1280 * 720 * 3) / 2;
  const frames = (video.length - header.length - 1) / frameBytes;
  assert.ok(Number.isInteger(frames) && frames >= 50, `${frames} frames in ${video.length} bytes`);
  const wav = fs.readFileSync(path.join(out, 'audio.wav'));
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.ok(fs.statSync(path.join(out, 'thumbnail.png')).size > 0);

  assertRecordingPlays(t, out);
});

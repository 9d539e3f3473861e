'use strict';
// The recorder on the Wayland test desktop (test/js/wayland-servers.js): the screen through the
// fake ScreenCast portal and real PipeWire, system audio from a PulseAudio of its own (what
// PipeWire's pulse service serves on a real Wayland desktop), no X display, so no input. The
// video it writes is read back and its picture compared with the producer's.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./helpers.js');
const { runRecorder, assertRecordingPlays } = require('./recorder-helpers.js');
const { startWaylandServers, waylandSkipReason, producerPixel } = require('./wayland-servers.js');
const { onPath, startPulse, stopChild } = require('./desktop-servers.js');

const skip = waylandSkipReason() || (!onPath('pulseaudio') && 'needs pulseaudio on PATH: apt-get install pulseaudio');

test('the recorder records a Wayland screen through the portal, with sound, into files that read back', { skip }, async (t) => {
  const servers = await startWaylandServers();
  t.after(() => servers.stop());
  const soundDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-record-wayland-sound-'));
  const sound = await startPulse(soundDir);
  t.after(async () => {
    await stopChild(sound.pulse);
    fs.rmSync(soundDir, { recursive: true, force: true });
  });
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-record-wayland-'));
  t.after(() => fs.rmSync(out, { recursive: true, force: true }));
  const env = {
    ...servers.env,
    ...sound.env,
    TESSORIN_BUILD_DIR: h.buildDir,
    TESSORIN_CAPTURE_MOCK: '0',
    TESSORIN_INPUT_MOCK: '0',
    // No X display: the Wayland session alone.
    DISPLAY: undefined,
  };
  const result = await runRecorder(['--seconds', '2', '--out', out, '--raw'], { env, mock: false, timeoutMs: 60000 });
  assert.equal(result.code, 0, `${result.stdout}\n${result.stderr}`);
  assert.match(result.stdout, /backends: capture pipewire, input none/);
  assert.match(result.stdout, /Recorded 2\.0+ s of portal-screen/);
  assert.match(result.stdout, /thumbnail: none/);
  assert.equal((await servers.portal.state()).dialogs, 1);

  // The last frame of video.y4m: the luma at the centre of each bar is the producer's colour's.
  const video = fs.readFileSync(path.join(out, 'video.y4m'));
  const header = video.toString('latin1', 0, video.indexOf(0x0a));
  assert.match(header, /^YUV4MPEG2 W1920 H1080 F30:1/);
  const pictureBytes = (1920 * 1080 * 3) / 2;
  const frameBytes = 'FRAME\n'.length + pictureBytes;
  const frames = (video.length - header.length - 1) / frameBytes;
  assert.ok(Number.isInteger(frames) && frames >= 50, `${frames} frames in ${video.length} bytes`);
  const luma = video.subarray(video.length - pictureBytes, video.length - pictureBytes + 1920 * 1080);
  for (let bar = 0; bar < 8; bar++) {
    const x = Math.floor(((2 * bar + 1) * 1920) / 16);
    const [b, g, r] = producerPixel(x, 270, 1920, 1080);
    assert.equal(luma[270 * 1920 + x], ((63 * b + 629 * g + 187 * r + 512) >> 10) + 16, `bar ${bar}`);
  }
  const wav = fs.readFileSync(path.join(out, 'audio.wav'));
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(fs.existsSync(path.join(out, 'thumbnail.png')), false);

  assertRecordingPlays(t, out);
});

#!/usr/bin/env node
// npm run smoke: a first look at real capture on a Mac, after `npm install`. Lists the sources,
// records 2 seconds of the main display in NV12 and in BGRA and 2 seconds of system audio, and
// prints what arrived: frame counts, sizes, whether the pictures have any detail, audio RMS.
//
// Exit status: 0 the frames arrived (system audio too, unless the machine has no audio device,
// which is said); 1 something failed or no frame arrived; 2 screen recording
// is not allowed for the app that runs this command (the message says where to allow it);
// 3 not a Mac.
'use strict';

const EXIT_OK = 0;
const EXIT_FAILED = 1;
const EXIT_NO_PERMISSION = 2;
const EXIT_NOT_A_MAC = 3;

const RECORD_MS = 2000;

function settingsPath() {
  // macOS 15 renamed the pane; both names lead to the same switch.
  return 'System Settings > Privacy & Security > Screen & System Audio Recording (macOS 15) or Screen Recording (macOS 13 and 14)';
}

function explainPermission() {
  console.error('');
  console.error('Screen recording is not allowed for the app that runs this command.');
  console.error(`Allow it in ${settingsPath()}:`);
  console.error('turn on the app you ran this from (Terminal, iTerm, your editor), then quit and reopen that app');
  console.error('and run `npm run smoke` again. System audio needs the same permission.');
}

class PermissionMissing extends Error {}

function isPermissionError(error) {
  return error && (error.code === 'PERMISSION_DENIED' || /PERMISSION_DENIED/.test(String(error.message)));
}

// Whether the picture has any detail: some sampled byte differs from the first one.
function nonUniform(data) {
  if (data.length === 0) return false;
  const step = Math.max(1, Math.floor(data.length / 4096));
  for (let i = step; i < data.length; i += step) {
    if (data[i] !== data[0]) return true;
  }
  return false;
}

function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function recordScreen(capture, source, format) {
  const stats = { frames: 0, sizes: new Set(), detailed: 0, errors: [] };
  const id = capture.startScreen(
    source.id,
    { fps: 30, format, maxWidth: 1920 },
    (frame) => {
      stats.frames += 1;
      stats.sizes.add(`${frame.width}x${frame.height} (${frame.data.length} bytes)`);
      if (nonUniform(frame.data)) stats.detailed += 1;
    },
    (error) => stats.errors.push(error),
  );
  await wait(RECORD_MS);
  capture.stop(id);
  // Frames already queued still arrive after stop.
  await wait(100);
  return stats;
}

async function recordAudio(capture) {
  const stats = { chunks: 0, frames: 0, sampleRate: 0, channels: 0, sumSquares: 0, samples: 0, errors: [] };
  const id = capture.startSystemAudio(
    (chunk) => {
      stats.chunks += 1;
      stats.frames += chunk.frames;
      stats.sampleRate = chunk.sampleRate;
      stats.channels = chunk.channels;
      const samples = new Float32Array(chunk.data.buffer, chunk.data.byteOffset, chunk.data.length / 4);
      for (const value of samples) stats.sumSquares += value * value;
      stats.samples += samples.length;
    },
    (error) => stats.errors.push(error),
  );
  await wait(RECORD_MS);
  capture.stop(id);
  await wait(100);
  return stats;
}

function checkErrors(what, errors) {
  for (const error of errors) {
    if (isPermissionError(error)) throw new PermissionMissing(error.message);
    console.log(`  ${what} reported ${error.code}: ${error.message}`);
  }
}

async function main() {
  if (process.platform !== 'darwin') {
    console.error('npm run smoke records the real screen and sound, which only a Mac can do.');
    return EXIT_NOT_A_MAC;
  }
  // The real backend, whatever the environment says.
  delete process.env.TESSORIN_CAPTURE_MOCK;
  const capture = require('../capture.js');
  console.log(`backend: ${capture.backend()}`);

  let permission = capture.permissionStatus();
  if (permission !== 'granted') permission = capture.requestPermission();
  console.log(`screen recording: ${permission}`);
  if (permission !== 'granted') throw new PermissionMissing(permission);

  const sources = await capture.listSources();
  const displays = sources.filter((s) => s.kind === 'display');
  const windows = sources.filter((s) => s.kind === 'window');
  console.log(`sources: ${displays.length} displays, ${windows.length} windows`);
  for (const d of displays) {
    console.log(`  ${d.id} "${d.name}" ${d.width}x${d.height} points at scale ${d.scale}${d.primary ? ' (main)' : ''}`);
  }
  const main = displays.find((d) => d.primary) || displays[0];
  if (!main) {
    console.log('no display to record');
    return EXIT_FAILED;
  }

  let ok = true;
  for (const format of ['nv12', 'bgra']) {
    const stats = await recordScreen(capture, main, format);
    checkErrors(format, stats.errors);
    console.log(
      `${format}: ${stats.frames} frames in ${RECORD_MS / 1000} s, sizes ${[...stats.sizes].join(', ') || 'none'}, ` +
        `${stats.detailed} with non-uniform pixels`,
    );
    if (stats.frames === 0 || stats.detailed === 0) ok = false;
  }

  const audio = await recordAudio(capture);
  checkErrors('system audio', audio.errors);
  const rms = audio.samples > 0 ? Math.sqrt(audio.sumSquares / audio.samples) : 0;
  console.log(
    `system audio: ${audio.chunks} chunks, ${audio.frames} frames at ${audio.sampleRate} Hz, ${audio.channels} channels, ` +
      `RMS ${rms.toFixed(5)}${rms === 0 ? ' (silence: play something to hear it)' : ''}`,
  );
  // A machine without an audio device (hosted CI runners) delivers no chunks at all: said, not failed.
  if (audio.chunks === 0) console.log('system audio: no chunks arrived; this machine may have no audio device');

  console.log(ok ? 'smoke test passed' : 'smoke test FAILED: see above');
  return ok ? EXIT_OK : EXIT_FAILED;
}

main().then(
  (status) => {
    process.exitCode = status;
  },
  (error) => {
    if (error instanceof PermissionMissing || isPermissionError(error)) {
      explainPermission();
      process.exitCode = EXIT_NO_PERMISSION;
      return;
    }
    console.error(`smoke test failed: ${error && error.stack ? error.stack : error}`);
    process.exitCode = EXIT_FAILED;
  },
);

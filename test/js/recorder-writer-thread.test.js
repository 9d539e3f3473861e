'use strict';
// The writer thread seen from the JavaScript thread: the files it writes, the bound on what is
// queued to it, and taking the files for good on the way out of the process.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { FileWriterThread } = require('../../lib/recorder/writer-thread.js');
const { tempDir, removeTempDirs, readWav, readY4m } = require('./recorder-helpers.js');

test.after(removeTempDirs);

const MS = 1000;
const WIDTH = 640;
const HEIGHT = 360;

function frame(value, timestampMs) {
  const data = Buffer.alloc((WIDTH * HEIGHT * 3) / 2, 128);
  data.fill(value, 0, WIDTH * HEIGHT);
  return { data, width: WIDTH, height: HEIGHT, format: 'nv12', timestampUs: timestampMs * MS };
}

function chunk(timestampMs) {
  const frames = 480;
  return { data: Buffer.alloc(frames * 8), channels: 2, sampleRate: 48000, frames, timestampUs: timestampMs * MS };
}

function newWriter(dir, options = {}) {
  const failures = [];
  const writer = new FileWriterThread(dir, { fps: 30, onFailure: (failure) => failures.push(failure), ...options });
  return { writer, failures };
}

test('the writer thread writes the time line and reports the files', async () => {
  const dir = tempDir();
  const { writer, failures } = newWriter(dir);
  writer.begin(0, 1000 * MS);
  for (let i = 0; i < 30; i += 1) {
    assert.equal(writer.frame(frame(i, (i * 1000) / 30)), true);
    assert.equal(writer.audio(chunk(i * 10)), true);
  }
  writer.inputLines('{"kind":"move"}\n');
  const report = await writer.close(500 * MS);
  assert.deepEqual(failures, []);
  assert.deepEqual([report.video.frames, report.audio.frames, report.input.bytes], [15, 24000, 16]);
  assert.equal(readY4m(fs.readFileSync(path.join(dir, 'video.y4m'))).frames, 15);
  assert.equal(readWav(fs.readFileSync(path.join(dir, 'audio.wav'))).data.length, 24000 * 8);
});

test('past the queue bound, frames and audio are turned away; input is not', async () => {
  const dir = tempDir();
  const { writer } = newWriter(dir, { maxQueuedBytes: 1 });
  // With the files taken the thread consumes nothing, so the queue only grows.
  writer.takeFiles();
  assert.equal(writer.frame(frame(1, 0)), true, 'an empty queue takes anything');
  assert.equal(writer.frame(frame(2, 33)), false);
  assert.equal(writer.audio(chunk(0)), false);
  writer.inputLines('{"kind":"move"}\n');
  assert.ok(writer.queuedBytes > frame(0, 0).data.length, 'input was queued');
  await writer.worker.terminate();
});

// As on a second Ctrl-C: the process leaves while frames are still queued. Whatever was written
// by then is whole, and nothing is written afterwards.
test('taking the files stops the thread between two writes', async () => {
  const dir = tempDir();
  const { writer } = newWriter(dir);
  writer.begin(0, 10_000 * MS);
  for (let i = 0; i < 60; i += 1) {
    writer.frame(frame(i, (i * 1000) / 30));
    writer.audio(chunk(i * 10));
  }
  // Taken once writing is under way (the thread has started and written a frame).
  const video = path.join(dir, 'video.y4m');
  const started = Date.now();
  while (!(fs.existsSync(video) && fs.statSync(video).size > 2 * 1024 * 1024) && Date.now() - started < 10_000) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  writer.takeFiles();
  const sizes = () => fs.readdirSync(dir).map((name) => [name, fs.statSync(path.join(dir, name)).size]);
  const taken = sizes();
  assert.ok(readY4m(fs.readFileSync(video)).frames > 0);
  readWav(fs.readFileSync(path.join(dir, 'audio.wav')));
  // The thread is still there with work queued; give it the chance to write more.
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(sizes(), taken);
  await writer.worker.terminate();
});

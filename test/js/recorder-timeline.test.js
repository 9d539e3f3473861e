'use strict';
// The recording's time line and its files, driven directly (no addon, no thread): frames and
// audio placed by their timestamps, gaps filled, the end moved by an interrupt, a disk that fills
// up half-way, and the checks made before a recording starts (output folder, free space).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { VideoTimeline, AudioTimeline } = require('../../lib/recorder/timeline.js');
const { RecordingFiles } = require('../../lib/recorder/recording-files.js');
const { WAV_HEADER_BYTES } = require('../../lib/recorder/wav.js');
const { prepareOutputFolder, resolveOutDir, removeIfEmpty, OutputFolderError } = require('../../lib/recorder/output-folder.js');
const { diskSpaceShortfall } = require('../../lib/recorder/disk-space.js');
const { FilesTaken } = require('../../lib/recorder/file-lock.js');
const { tempDir, removeTempDirs, readWav, floats, readY4m } = require('./recorder-helpers.js');

test.after(removeTempDirs);

const MS = 1000; // microseconds

// The picture in each video slot, from frames [timestamp in ms, picture name].
function videoSlots({ frames, endMs, fps = 10, interruptMs = null }) {
  const line = new VideoTimeline({ originUs: 0, endUs: endMs * MS, fps });
  const slots = [];
  let latest = null;
  for (const [ms, name] of frames) {
    const { keep, previous, current } = line.place(ms * MS);
    if (!keep) continue;
    for (let i = 0; i < previous; i += 1) slots.push(latest);
    latest = name;
    for (let i = 0; i < current; i += 1) slots.push(name);
  }
  if (interruptMs !== null) {
    line.setEnd(interruptMs * MS);
    slots.length = Math.min(slots.length, line.total);
  }
  for (let i = line.remaining(); i > 0; i -= 1) slots.push(latest);
  return { slots: slots.join(''), repeated: line.repeated };
}

test('video: every slot of the time line shows the latest frame stamped up to it', () => {
  const cases = [
    { name: 'a frame per slot', frames: [[0, 'a'], [100, 'b'], [200, 'c']], endMs: 300, slots: 'abc', repeated: 0 },
    { name: 'a gap repeats the frame before', frames: [[0, 'a'], [300, 'b']], endMs: 500, slots: 'aaabb', repeated: 3 },
    { name: 'the first frame stands for the slots before it', frames: [[200, 'a'], [300, 'b']], endMs: 400, slots: 'aaab', repeated: 2 },
    { name: 'stamps round to the nearest slot', frames: [[0, 'a'], [140, 'b'], [160, 'c']], endMs: 300, slots: 'abc', repeated: 0 },
    { name: 'a second frame in a taken slot is shown next', frames: [[0, 'a'], [40, 'b'], [200, 'c']], endMs: 300, slots: 'abc', repeated: 1 },
    { name: 'a frame from before the origin', frames: [[-300, 'a'], [200, 'b']], endMs: 300, slots: 'aab', repeated: 2 },
    { name: 'frames past the end are left out', frames: [[0, 'a'], [300, 'b']], endMs: 300, slots: 'aaa', repeated: 2 },
    { name: 'no frame, no slots', frames: [], endMs: 300, slots: '', repeated: 0 },
    { name: 'an interrupt ends the line early', frames: [[0, 'a'], [100, 'b'], [200, 'c']], endMs: 1000, interruptMs: 240, slots: 'ab', repeated: 0 },
    { name: 'an end set later than the one begun with is ignored', frames: [[0, 'a']], endMs: 200, interruptMs: 900, slots: 'aa', repeated: 1 },
  ];
  for (const c of cases) {
    assert.deepEqual(videoSlots(c), { slots: c.slots, repeated: c.repeated }, c.name);
  }
});

// The samples of the audio line, from chunks [timestamp in ms, samples] at 1000 Hz mono
// (so the 20 ms tolerance is 20 samples).
function audioSamples({ chunks, endMs, interruptMs = null }) {
  const line = new AudioTimeline({ originUs: 0, endUs: endMs * MS });
  const out = [];
  for (const [ms, samples] of chunks) {
    const { silence, skip, take } = line.place(ms * MS, samples.length, 1000);
    out.push(...new Array(silence).fill(0), ...samples.slice(skip, skip + take));
  }
  if (interruptMs !== null) {
    line.setEnd(interruptMs * MS);
    out.length = Math.min(out.length, line.total);
  }
  out.push(...new Array(line.remaining()).fill(0));
  return { samples: out, silence: line.silence };
}

const run = (value, count) => new Array(count).fill(value);

test('audio: samples go where their chunk is stamped, gaps are silence', () => {
  const cases = [
    { name: 'chunks back to back', chunks: [[0, run(1, 10)], [10, run(2, 10)]], endMs: 20, samples: [...run(1, 10), ...run(2, 10)], silence: 0 },
    { name: 'a gap past the tolerance is silence', chunks: [[0, run(1, 10)], [50, run(2, 10)]], endMs: 70, samples: [...run(1, 10), ...run(0, 40), ...run(2, 10), ...run(0, 10)], silence: 50 },
    { name: 'jitter within the tolerance follows on', chunks: [[0, run(1, 10)], [15, run(2, 10)]], endMs: 20, samples: [...run(1, 10), ...run(2, 10)], silence: 0 },
    { name: 'an overlap past the tolerance is left out', chunks: [[0, run(1, 50)], [10, run(2, 50)]], endMs: 60, samples: [...run(1, 50), ...run(2, 10)], silence: 0 },
    { name: 'what lies before the origin is left out', chunks: [[-30, run(1, 50)]], endMs: 20, samples: run(1, 20), silence: 0 },
    { name: 'a chunk wholly before the origin is left out', chunks: [[-60, run(1, 10)], [-50, run(2, 60)]], endMs: 10, samples: run(2, 10), silence: 0 },
    { name: 'a chunk wholly within what is written is left out', chunks: [[0, run(1, 100)], [10, run(2, 10)], [100, run(3, 10)]], endMs: 110, samples: [...run(1, 100), ...run(3, 10)], silence: 0 },
    { name: 'silence before the first chunk', chunks: [[30, run(1, 10)]], endMs: 40, samples: [...run(0, 30), ...run(1, 10)], silence: 30 },
    { name: 'what lies past the end is cut', chunks: [[0, run(1, 50)]], endMs: 30, samples: run(1, 30), silence: 0 },
    { name: 'an interrupt ends the line early', chunks: [[0, run(1, 50)]], endMs: 100, interruptMs: 25, samples: run(1, 25), silence: 0 },
    { name: 'audio that stops early is padded to the end', chunks: [[0, run(1, 10)]], endMs: 30, samples: [...run(1, 10), ...run(0, 20)], silence: 20 },
  ];
  for (const c of cases) {
    assert.deepEqual(audioSamples(c), { samples: c.samples, silence: c.silence }, c.name);
  }
});

// A 4×2 NV12 frame whose luma bytes all hold `value`.
function frame(value, timestampMs) {
  const data = Buffer.alloc(12, 128);
  data.fill(value, 0, 8);
  return { data, width: 4, height: 2, format: 'nv12', timestampUs: timestampMs * MS };
}

function stereoChunk(value, frames, timestampMs) {
  const data = Buffer.from(new Float32Array(frames * 2).fill(value).buffer);
  return { data, channels: 2, sampleRate: 1000, frames, timestampUs: timestampMs * MS };
}

// A file system whose disk holds `budget` more bytes: a write that grows a file past it writes
// what fits, the next one fails with ENOSPC, as a full disk does; rewriting bytes a file already
// has (a header) takes no new space. Writes are positional, as the recorder's are.
function fillingDisk(budget) {
  let left = budget;
  return {
    ...fs,
    writeSync(fd, buffer, offset, length, position) {
      const size = fs.fstatSync(fd).size;
      const inPlace = Math.max(0, Math.min(length, size - position));
      if (inPlace === length) return fs.writeSync(fd, buffer, offset, length, position);
      if (left <= 0) throw Object.assign(new Error('ENOSPC: no space left on device, write'), { code: 'ENOSPC' });
      const n = fs.writeSync(fd, buffer, offset, Math.min(length, inPlace + left), position);
      left -= n - inPlace;
      return n;
    },
  };
}

test('the files of a recording', async (t) => {
  await t.test('video and audio fill the same time line; the files say so', () => {
    const dir = tempDir();
    const files = new RecordingFiles(dir, { fps: 10 });
    files.begin({ originUs: 0, endUs: 500 * MS });
    files.frame(frame(1, 0));
    files.audioChunk(stereoChunk(0.5, 100, 0));
    files.frame(frame(2, 300)); // slots 1 and 2 repeat frame 1
    files.audioChunk(stereoChunk(0.25, 100, 300)); // 200 ms of silence before it
    files.audioChunk(stereoChunk(0.75, 50, 310)); // wholly within what is written: left out
    files.inputLines('{"kind":"move"}\n');
    const report = files.close({ endUs: 500 * MS });

    const video = readY4m(fs.readFileSync(path.join(dir, 'video.y4m')));
    assert.equal(video.frames, 5);
    assert.deepEqual([0, 1, 2, 3, 4].map((i) => video.frame(i)[0]), [1, 1, 1, 2, 2]);
    const wav = readWav(fs.readFileSync(path.join(dir, 'audio.wav')));
    const samples = floats(wav.data);
    assert.equal(samples.length, 500 * 2);
    assert.deepEqual([samples[0], samples[199], samples[200], samples[599], samples[600], samples[799], samples[800]], [0.5, 0.5, 0, 0, 0.25, 0.25, 0]);
    assert.equal(fs.readFileSync(path.join(dir, 'input.jsonl'), 'utf8'), '{"kind":"move"}\n');
    assert.deepEqual(
      { video: report.video.seconds, repeated: report.video.repeated, audio: report.audio.seconds, silence: report.audio.silenceSeconds },
      { video: 0.5, repeated: 3, audio: 0.5, silence: 0.3 },
    );
    assert.equal(report.failure, null);
  });

  await t.test('an earlier end cuts what was written past it', () => {
    const dir = tempDir();
    const files = new RecordingFiles(dir, { fps: 10 });
    files.begin({ originUs: 0, endUs: 1000 * MS });
    for (let ms = 0; ms < 500; ms += 100) files.frame(frame(ms / 100, ms));
    files.audioChunk(stereoChunk(0.5, 500, 0));
    const report = files.close({ endUs: 250 * MS });
    assert.equal(readY4m(fs.readFileSync(path.join(dir, 'video.y4m'))).frames, 3); // round(2.5)
    assert.equal(readWav(fs.readFileSync(path.join(dir, 'audio.wav'))).data.length, 250 * 8);
    assert.deepEqual([report.video.seconds, report.audio.seconds], [0.3, 0.25]);
  });

  await t.test('files that get no data are never left behind', () => {
    const dir = tempDir();
    const files = new RecordingFiles(dir, { fps: 10 });
    files.begin({ originUs: 0, endUs: 500 * MS });
    const report = files.close({ endUs: 500 * MS });
    assert.deepEqual(fs.readdirSync(dir), []);
    assert.deepEqual([report.video, report.audio, report.input, report.thumbnail], [null, null, null, null]);
  });

  // As when the process ends at once in the middle of filling a long gap: the fill stops between
  // two whole frames or seconds of silence, and that is no failure of the files.
  await t.test('a long fill stops at a checkpoint with whole files', () => {
    const dir = tempDir();
    let checkpoints = 0;
    const checkpoint = () => {
      checkpoints += 1;
      if (checkpoints === 5) throw new FilesTaken();
    };
    const files = new RecordingFiles(dir, { fps: 10, checkpoint });
    files.begin({ originUs: 0, endUs: 60_000 * MS });
    files.frame(frame(1, 0));
    assert.throws(() => files.frame(frame(2, 30_000)), FilesTaken); // 299 slots to repeat
    assert.equal(files.failure, null);
    assert.equal(readY4m(fs.readFileSync(path.join(dir, 'video.y4m'))).frames, 1 + 5);

    const audioDir = tempDir();
    checkpoints = 0;
    const audio = new RecordingFiles(audioDir, { fps: 10, checkpoint });
    audio.begin({ originUs: 0, endUs: 60_000 * MS });
    assert.throws(() => audio.audioChunk(stereoChunk(0.5, 10, 30_000)), FilesTaken); // 30 s of silence first
    assert.equal(readWav(fs.readFileSync(path.join(audioDir, 'audio.wav'))).data.length, 5 * 1000 * 8);
  });

  // A stand-in for the live encoder that keeps the picture (luma value) of every slot it is given.
  function standInEncoder() {
    const encoder = { encoder: 'stand-in', stopped: null, width: 4, height: 2, leftOut: { frames: 0, audioFrames: 0 } };
    encoder.slots = [];
    encoder.video = {
      frames: 0,
      setPicture: (picture) => (encoder.picture = picture.data[0]),
      writePicture: (count) => {
        for (let i = 0; i < count; i += 1) encoder.slots.push(encoder.picture);
        encoder.video.frames += count;
      },
      truncateFrames: () => {},
    };
    encoder.audio = {
      frames: 0,
      useFormat: () => {},
      appendSamples: (bytes) => (encoder.audio.frames += bytes.length / 8),
      appendSilence: (frames) => (encoder.audio.frames += frames),
      truncateFrames: () => {},
    };
    return encoder;
  }

  await t.test('with an encoder, a stream that falls 2 s behind the other is filled up to there, and no raw file is written', () => {
    const dir = tempDir();
    const encoder = standInEncoder();
    const files = new RecordingFiles(dir, { fps: 10, raw: false, encoder });
    files.begin({ originUs: 0, endUs: 10_000 * MS });
    files.frame(frame(1, 0));
    for (let ms = 0; ms < 5000; ms += 100) files.audioChunk(stereoChunk(0.5, 100, ms));
    assert.equal(encoder.video.frames, 29, 'the slots before 2.9 s repeat the picture'); // the latest chunk is at 4.9 s
    files.frame(frame(2, 5000));
    assert.deepEqual(encoder.slots.slice(-2), [1, 2]);
    const report = files.close({ endUs: 6000 * MS });
    assert.deepEqual([encoder.video.frames, encoder.audio.frames], [60, 6000]);
    assert.deepEqual(fs.readdirSync(dir), []);
    assert.deepEqual([report.encoded.frames, report.encoded.seconds, report.video, report.audio], [60, 6, null, null]);
  });

  await t.test('an encoder that ends early: the raw files take over from that slot, the WAV beside it goes on', () => {
    const dir = tempDir();
    const encoder = standInEncoder();
    const files = new RecordingFiles(dir, { fps: 10, raw: false, wav: true, encoder });
    files.begin({ originUs: 0, endUs: 3000 * MS });
    files.frame(frame(1, 0));
    files.audioChunk(stereoChunk(0.5, 1000, 0));
    files.frame(frame(2, 1000)); // slots 0 … 10 to the encoder, audio up to 1 s
    encoder.stopped = 'stand-in ended with exit status 1';
    // The raw video starts where the audio stands, at slot 10: slots 10 … 19 hold frame 2, 20 … 29 frame 3.
    files.frame(frame(3, 2000));
    const report = files.close({ endUs: 3000 * MS });
    assert.equal(report.failure, null);
    assert.equal(encoder.video.frames, 11);
    const video = readY4m(fs.readFileSync(path.join(dir, 'video.y4m')));
    assert.equal(video.frames, 30 - 10);
    assert.deepEqual([video.frame(0)[0], video.frame(9)[0], video.frame(10)[0], video.frame(19)[0]], [2, 2, 3, 3]);
    assert.equal(readWav(fs.readFileSync(path.join(dir, 'audio.wav'))).data.length, 3000 * 8, 'the WAV holds the whole time line');
    assert.deepEqual(report.rawFrom, { seconds: 1, why: 'stand-in ended with exit status 1' });
  });

  // Budgets that run out inside a frame record, inside the Y4M header, and inside audio data.
  const y4mHeaderBytes = 'YUV4MPEG2 W4 H2 F10:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n'.length;
  const fullDiskCases = [
    { name: 'inside the third frame', budget: y4mHeaderBytes + 2 * 18 + 7, frames: 2, audioFirst: false },
    { name: 'inside the Y4M header', budget: 20, frames: 0, audioFirst: false },
    { name: 'inside the audio data', budget: WAV_HEADER_BYTES + 10 * 8 + 3, frames: 0, audioFirst: true },
  ];
  for (const c of fullDiskCases) {
    await t.test(`a disk that fills up ${c.name} leaves whole files with true headers`, () => {
      const dir = tempDir();
      const files = new RecordingFiles(dir, { fps: 10, io: fillingDisk(c.budget) });
      files.begin({ originUs: 0, endUs: 1000 * MS });
      if (c.audioFirst) files.audioChunk(stereoChunk(0.5, 100, 0));
      for (let ms = 0; ms < 500; ms += 100) files.frame(frame(ms / 100 + 1, ms));
      if (!c.audioFirst) files.audioChunk(stereoChunk(0.5, 100, 0));
      const report = files.close({ endUs: 1000 * MS });

      assert.match(report.failure.message, /could not write (video\.y4m|audio\.wav): ENOSPC/);
      assert.equal(report.failure.code, 'ENOSPC');
      const names = fs.readdirSync(dir).sort();
      if (c.frames > 0) assert.equal(readY4m(fs.readFileSync(path.join(dir, 'video.y4m'))).frames, c.frames);
      else assert.ok(!names.includes('video.y4m'), 'a Y4M without a frame is removed');
      if (c.audioFirst) {
        const wav = readWav(fs.readFileSync(path.join(dir, 'audio.wav')));
        assert.equal(wav.data.length, 10 * 8, 'whole sample frames only');
        assert.equal(fs.statSync(path.join(dir, 'audio.wav')).size, WAV_HEADER_BYTES + 10 * 8, 'no stray bytes');
      } else {
        assert.ok(!names.includes('audio.wav'), 'nothing is written after the disk filled up');
      }
    });
  }
});

test('the output folder', async (t) => {
  await t.test('is taken relative to the folder the command was run from', () => {
    const now = new Date(2026, 0, 2, 3, 4, 5);
    assert.equal(resolveOutDir('takes/one', { base: '/home/me', now }), path.resolve('/home/me/takes/one'));
    assert.equal(resolveOutDir('/abs/out', { base: '/home/me', now }), path.resolve('/abs/out'));
    assert.equal(resolveOutDir(null, { base: '/home/me', now }), path.resolve('/home/me/recordings/2026-01-02_03-04-05'));
  });

  await t.test('a new folder is created and removed again if nothing went in', () => {
    const dir = path.join(tempDir(), 'a', 'b');
    const folder = prepareOutputFolder(dir);
    assert.deepEqual(folder, { created: true });
    assert.ok(fs.statSync(dir).isDirectory());
    assert.equal(removeIfEmpty(dir, folder), true);
    assert.equal(fs.existsSync(dir), false);
  });

  await t.test('an empty folder is used and kept; one that holds anything is refused', () => {
    const dir = tempDir();
    assert.deepEqual(prepareOutputFolder(dir), { created: false });
    assert.equal(removeIfEmpty(dir, { created: false }), false);
    fs.writeFileSync(path.join(dir, 'video.y4m'), 'precious');
    assert.throws(() => prepareOutputFolder(dir), (error) => error instanceof OutputFolderError && /already holds files/.test(error.message));
    assert.equal(fs.readFileSync(path.join(dir, 'video.y4m'), 'utf8'), 'precious');
    assert.throws(() => prepareOutputFolder(path.join(dir, 'video.y4m')), /is not a folder/);
  });
});

test('a recording that would not fit on the disk is refused', () => {
  const perSecond = 93_312_180 + 384_000; // 1920×1080 Y4M at 30 fps, and the audio
  const spare = 64 * 1024 * 1024;
  const check = (seconds, free) => diskSpaceShortfall({ dir: '/rec', seconds, width: 1920, height: 1080, fps: 30, free });
  assert.equal(check(10, 10 * perSecond + spare), null);
  assert.match(check(10, 10 * perSecond + spare - 1), /need about .* but only .* is free in \/rec; at most 9 s would fit/);
  assert.match(check(86400, 1e9), /at most 9 s would fit/);
  assert.match(check(1, 1000), /not even a second would fit/);
  assert.equal(check(1e6, null), null, 'no check where Node cannot tell the free space');

  // Encoded live, the estimate is the MP4's (0.1 bit per pixel and frame, and the AAC).
  const encodedPerSecond = (1920 * 1080 * 30 * 0.1) / 8 + 20_000;
  const encoded = (seconds, free) =>
    diskSpaceShortfall({ dir: '/rec', seconds, width: 1920, height: 1080, fps: 30, outputs: { raw: false, wav: false, encoder: {} }, free });
  assert.equal(encoded(3600, 3600 * encodedPerSecond + spare), null);
  assert.match(encoded(3600, 3600 * encodedPerSecond + spare - 1), /3600 s of encoded 1920×1080 video .* at most 3599 s would fit/);
});

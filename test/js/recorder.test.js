'use strict';
// The recorder's file writers, checked by reading their output back: the WAV (RIFF, and RF64 past
// 4 GiB, its header true after every append), the Y4M, the PNG, and the frame counter.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const { WavWriter, WAV_HEADER_BYTES } = require('../../lib/recorder/wav.js');
const { PNG_SIGNATURE, tableCrc32, crc32, bgraToRgba, encodePng } = require('../../lib/recorder/png.js');
const { y4mHeader, y4mFrameBytes, nv12ToI420, Y4mWriter } = require('../../lib/recorder/y4m.js');
const { SequenceCounter, TimeSpan, KindCounter } = require('../../lib/recorder/stats.js');
const { formatSummary } = require('../../lib/recorder/summary.js');
const { failureAdvice, SessionFailure } = require('../../lib/recorder/record.js');
const { tempDir, removeTempDirs, readWav, floats, readPng, hasFfprobe, ffprobe } = require('./recorder-helpers.js');

test.after(removeTempDirs);

function audioBytes(samples) {
  return Buffer.from(new Float32Array(samples).buffer);
}

test('the WAV file reads back as 32-bit float with the sizes of what was appended', async (t) => {
  const cases = [
    { name: 'silence only', channels: 2, sampleRate: 48000, appends: [{ silence: 2 }], samples: [0, 0, 0, 0] },
    {
      name: 'two stereo appends',
      channels: 2,
      sampleRate: 48000,
      appends: [{ samples: [0, 0, 0.5, 0.5] }, { samples: [-1, 1, 0.25, -0.25, 0.125, 0.125] }],
      samples: [0, 0, 0.5, 0.5, -1, 1, 0.25, -0.25, 0.125, 0.125],
    },
    {
      name: 'a sample beyond the last whole frame is left out',
      channels: 2,
      sampleRate: 44100,
      appends: [{ samples: [0.5, -0.5, 0.75] }],
      samples: [0.5, -0.5],
    },
    {
      name: 'silence between mono samples',
      channels: 1,
      sampleRate: 16000,
      appends: [{ samples: [0.5] }, { silence: 3 }, { samples: [-0.5] }],
      samples: [0.5, 0, 0, 0, -0.5],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const file = path.join(tempDir(), 'audio.wav');
      const writer = new WavWriter(file);
      writer.useFormat(c.channels, c.sampleRate);
      for (const append of c.appends) {
        if (append.silence !== undefined) writer.appendSilence(append.silence);
        else writer.appendSamples(audioBytes(append.samples));
        // The header on disk is true after every append, before any close.
        assert.equal(readWav(fs.readFileSync(file)).form, 'RIFF');
      }
      writer.close();
      const bytes = fs.readFileSync(file);
      const wav = readWav(bytes);
      assert.equal(bytes.length, WAV_HEADER_BYTES + c.samples.length * 4);
      assert.deepEqual(
        { ...wav, data: undefined },
        {
          form: 'RIFF',
          riffSize: bytes.length - 8,
          fmtSize: 18,
          formatTag: 3,
          channels: c.channels,
          sampleRate: c.sampleRate,
          byteRate: c.sampleRate * c.channels * 4,
          blockAlign: c.channels * 4,
          bitsPerSample: 32,
          extraSize: 0,
          factFrames: c.samples.length / c.channels,
          data: undefined,
        },
      );
      assert.deepEqual(floats(wav.data), c.samples);
    });
  }

  await t.test('another format after the first is refused', () => {
    const writer = new WavWriter(path.join(tempDir(), 'audio.wav'));
    writer.useFormat(2, 48000);
    assert.throws(() => writer.useFormat(2, 44100), /audio format changed/);
    assert.throws(() => writer.useFormat(1, 48000), /audio format changed/);
    writer.close();
  });

  await t.test('no file until the format is known', () => {
    const file = path.join(tempDir(), 'audio.wav');
    new WavWriter(file).close();
    assert.equal(fs.existsSync(file), false);
  });
});

// The switch to RF64 happens past 4 GiB; the threshold is moved down so the test stays small.
test('past the RIFF limit the WAV turns RF64 with its sizes in ds64', async (t) => {
  const file = path.join(tempDir(), 'audio.wav');
  const writer = new WavWriter(file, { rf64AfterBytes: 64 });
  writer.useFormat(2, 48000);
  const samples = Array.from({ length: 48000 }, (_, i) => Math.sin(i / 10) / 2);
  writer.appendSamples(audioBytes(samples.slice(0, 8))); // 32 bytes: still RIFF
  assert.equal(readWav(fs.readFileSync(file)).form, 'RIFF');
  writer.appendSamples(audioBytes(samples.slice(8)));
  writer.close();
  const bytes = fs.readFileSync(file);
  const wav = readWav(bytes);
  assert.equal(wav.form, 'RF64');
  assert.equal(bytes.readUInt32LE(4), 0xffffffff, 'the 32-bit RIFF size defers to ds64');
  assert.equal(wav.factFrames, 24000);
  assert.deepEqual(floats(wav.data), floats(audioBytes(samples)));
  if (!hasFfprobe) {
    t.diagnostic('ffprobe is not installed: the RF64 file is checked by its header only');
    return;
  }
  const [stream] = ffprobe(file);
  assert.equal(stream.codec_name, 'pcm_f32le');
  assert.equal(Number(stream.duration), 0.5);
});

test('the PNG is valid and holds the BGRA picture as RGBA rows', async (t) => {
  await t.test('the table CRC is CRC-32 and agrees with zlib where zlib has one', () => {
    assert.equal(tableCrc32(Buffer.from('123456789', 'latin1')), 0xcbf43926);
    assert.equal(tableCrc32(Buffer.alloc(0)), 0);
    const random = Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 7919 + 13) & 0xff));
    assert.equal(crc32(random), tableCrc32(random));
  });

  const cases = [
    { width: 3, height: 2 },
    { width: 1, height: 1 },
    { width: 5, height: 4 },
  ];
  for (const { width, height } of cases) {
    await t.test(`${width}×${height}`, () => {
      // Every byte distinct (mod 256) so that a swapped channel or shifted row shows.
      const bgra = Buffer.from(Array.from({ length: width * height * 4 }, (_, i) => (i * 37 + 11) & 0xff));
      const chunks = readPng(encodePng(bgraToRgba(bgra), width, height));

      assert.deepEqual(
        chunks.map((c) => c.type),
        ['IHDR', 'IDAT', 'IEND'],
      );
      for (const c of chunks) assert.equal(c.crc, tableCrc32(c.typeAndData), `CRC of ${c.type}`);
      const ihdr = chunks[0].data;
      assert.deepEqual(
        [ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ihdr[8], ihdr[9], ihdr[10], ihdr[11], ihdr[12]],
        [width, height, 8, 6, 0, 0, 0],
      );
      assert.equal(chunks[2].data.length, 0);

      const expected = [];
      for (let y = 0; y < height; y += 1) {
        expected.push(0);
        for (let x = 0; x < width; x += 1) {
          const p = (y * width + x) * 4;
          expected.push(bgra[p + 2], bgra[p + 1], bgra[p], bgra[p + 3]);
        }
      }
      assert.deepEqual([...zlib.inflateSync(chunks[1].data)], expected);
    });
  }
});

test('the Y4M file has the stream header and one planar 4:2:0 frame per NV12 frame', async (t) => {
  await t.test('header', () => {
    assert.equal(
      y4mHeader({ width: 1920, height: 1080, fps: 30 }),
      'YUV4MPEG2 W1920 H1080 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n',
    );
  });

  const cases = [
    // width, height, then the NV12 bytes: luma, then Cb Cr pairs.
    {
      width: 4,
      height: 2,
      nv12: [1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 11, 21],
      y: [1, 2, 3, 4, 5, 6, 7, 8],
      u: [10, 11],
      v: [20, 21],
    },
    {
      width: 3,
      height: 3,
      nv12: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 11, 21, 12, 22, 13, 23],
      y: [1, 2, 3, 4, 5, 6, 7, 8, 9],
      u: [10, 11, 12, 13],
      v: [20, 21, 22, 23],
    },
  ];
  for (const c of cases) {
    await t.test(`NV12 to planes, ${c.width}×${c.height}`, () => {
      const planes = nv12ToI420(Buffer.from(c.nv12), c.width, c.height);
      assert.deepEqual([...planes.y], c.y);
      assert.deepEqual([...planes.u], c.u);
      assert.deepEqual([...planes.v], c.v);
      assert.equal(y4mFrameBytes(c.width, c.height), 6 + c.nv12.length);
    });
  }

  await t.test('frames in the file, and the latest picture written again', () => {
    const file = path.join(tempDir(), 'video.y4m');
    const writer = new Y4mWriter(file, 30);
    const frame = (first) => ({
      data: Buffer.from(cases[0].nv12.map((b) => b + first)),
      width: 4,
      height: 2,
      format: 'nv12',
    });
    writer.setPicture(frame(0));
    writer.writePicture(1);
    writer.setPicture(frame(100));
    writer.writePicture(3);
    assert.throws(() => writer.setPicture({ ...frame(0), width: 2, height: 4 }), /frame size changed/);
    assert.throws(() => writer.setPicture({ ...frame(0), format: 'bgra' }), /nv12/);
    writer.close();

    const header = 'YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n';
    const plane = (first) =>
      [...'FRAME\n']
        .map((ch) => ch.charCodeAt(0))
        .concat([1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21].map((b) => b + first));
    assert.deepEqual(
      [...fs.readFileSync(file)],
      [...Buffer.from(header, 'latin1'), ...plane(0), ...plane(100), ...plane(100), ...plane(100)],
    );
  });

  await t.test('no file until a frame is written', () => {
    const file = path.join(tempDir(), 'video.y4m');
    new Y4mWriter(file, 30).close();
    assert.equal(fs.existsSync(file), false);
  });
});

test('frames lost are the gaps in the sequence numbers', () => {
  const cases = [
    { sequences: [0, 1, 2, 3], lost: 0 },
    { sequences: [0, 1, 4, 5, 7], lost: 3 },
    { sequences: [2, 3], lost: 2 },
    { sequences: [0, 2, 2, 1, 3], lost: 1 },
  ];
  for (const { sequences, lost } of cases) {
    const counter = new SequenceCounter();
    for (const sequence of sequences) counter.add(sequence);
    assert.deepEqual(
      { received: counter.received, lost: counter.lost },
      { received: sequences.length, lost },
      `${sequences}`,
    );
  }
});

// A report as record() gives it, with the file lengths and turned-away counts of a case.
function summaryOf({ videoSeconds, audioSeconds, turnedAwayFrames = 0 }) {
  const span = new TimeSpan();
  span.add(1000);
  const files = {
    paths: { video: '/r/video.y4m', audio: '/r/audio.wav', thumbnail: '/r/thumbnail.png', input: '/r/input.jsonl', mp4: '/r/recording.mp4' },
    video: { frames: videoSeconds * 30, repeated: 0, width: 1920, height: 1080, fps: 30, seconds: videoSeconds },
    audio: { frames: audioSeconds * 48000, silenceSeconds: 0, channels: 2, sampleRate: 48000, seconds: audioSeconds, rf64: false },
    encoded: null,
    rawFrom: null,
    input: null,
    thumbnail: null,
    failure: null,
  };
  return formatSummary({
    snapshot: {
      outDir: '/r',
      paths: files.paths,
      video: { fps: 30, received: 60, lost: 0, span },
      audio: { channels: 2, sampleRate: 48000, chunks: 200, seconds: 2, span },
      input: { events: 0, kinds: new KindCounter().counts, span: new TimeSpan() },
      turnedAway: { frames: turnedAwayFrames, audioSeconds: 0 },
      encoder: null,
    },
    files,
    removedFolder: false,
    source: 'mock-display-1',
    backends: { capture: 'mock', input: 'mock' },
    seconds: 2,
    requestedSeconds: 2,
    interrupted: false,
    inputNote: null,
  });
}

test('the summary warns when the lengths differ or the disk could not keep up', () => {
  const cases = [
    { videoSeconds: 2, audioSeconds: 2, lengths: false, disk: false },
    { videoSeconds: 2, audioSeconds: 2 - 1 / 30, lengths: false, disk: false },
    { videoSeconds: 2, audioSeconds: 1.9, lengths: true, disk: false },
    { videoSeconds: 2, audioSeconds: 2, turnedAwayFrames: 3, lengths: false, disk: true },
  ];
  for (const c of cases) {
    const text = summaryOf(c);
    assert.match(text, new RegExp(`video: ${c.videoSeconds.toFixed(3)} s, video\\.y4m`));
    assert.match(text, new RegExp(`audio: ${c.audioSeconds.toFixed(3)} s, audio\\.wav`));
    assert.equal(/warning: the video .* and the audio .* differ in length/.test(text), c.lengths, text);
    assert.equal(/warning: the disk could not keep up: \d+ frames/.test(text), c.disk, text);
  }
});

// A full disk is told what to do about it, and nothing else; the mocks are offered only where a
// real capture session failed.
test('what a failure tells the user to do', () => {
  const diskFull = Object.assign(new Error('could not write video.y4m: ENOSPC: no space left on device, write'), { code: 'ENOSPC' });
  const lost = new SessionFailure('screen capture: [SOURCE_LOST] the display went away');
  const cases = [
    { failure: diskFull, backend: 'x11', advice: /^free some space on that disk, or record to another one with --out$/ },
    { failure: diskFull, backend: 'mock', advice: /^free some space on that disk/ },
    { failure: lost, backend: 'x11', advice: /^--mock records from the mock backends instead$/ },
    { failure: lost, backend: 'mock', advice: null },
    { failure: new Error('could not make the thumbnail: busy'), backend: 'x11', advice: null },
  ];
  for (const c of cases) {
    const advice = failureAdvice(c.failure, c.backend);
    if (c.advice === null) assert.equal(advice, null, c.failure.message);
    else assert.match(advice, c.advice);
  }
});

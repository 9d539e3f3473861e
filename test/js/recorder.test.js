'use strict';
// The recorder: its file writers checked by reading their output back, and the CLI run end to
// end on the mock backends in a child process.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn } = require('node:child_process');

const { WavWriter, WAV_HEADER_BYTES } = require('../../lib/recorder/wav.js');
const { PNG_SIGNATURE, tableCrc32, crc32, bgraToRgba, encodePng } = require('../../lib/recorder/png.js');
const { y4mHeader, y4mFrameBytes, nv12ToI420, Y4mWriter } = require('../../lib/recorder/y4m.js');
const { SequenceCounter } = require('../../lib/recorder/stats.js');
const { addonPath } = require('../../lib/addon-path.js');

const root = path.resolve(__dirname, '..', '..');

const tempDirs = [];
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-record-test-'));
  tempDirs.push(dir);
  return dir;
}
test.after(() => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// RIFF chunks of a WAV file by id, and the RIFF size field.
function readWav(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
  const chunks = {};
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    chunks[id] = bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size % 2);
  }
  const fmt = chunks['fmt '];
  return {
    riffSize: bytes.readUInt32LE(4),
    fmtSize: fmt.length,
    formatTag: fmt.readUInt16LE(0),
    channels: fmt.readUInt16LE(2),
    sampleRate: fmt.readUInt32LE(4),
    byteRate: fmt.readUInt32LE(8),
    blockAlign: fmt.readUInt16LE(12),
    bitsPerSample: fmt.readUInt16LE(14),
    extraSize: fmt.readUInt16LE(16),
    factFrames: chunks.fact.readUInt32LE(0),
    data: chunks.data,
  };
}

// Chunks of a PNG file, with their stored CRCs.
function readPng(bytes) {
  assert.deepEqual(bytes.subarray(0, 8), PNG_SIGNATURE);
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    chunks.push({
      type: bytes.toString('latin1', at + 4, at + 8),
      typeAndData: bytes.subarray(at + 4, at + 8 + length),
      data: bytes.subarray(at + 8, at + 8 + length),
      crc: bytes.readUInt32BE(at + 8 + length),
    });
    at += 12 + length;
  }
  return chunks;
}

function audioChunk(samples, channels, sampleRate) {
  const data = Buffer.from(new Float32Array(samples).buffer);
  return { data, channels, sampleRate, frames: Math.floor(samples.length / channels), timestampUs: 0 };
}

test('the WAV file reads back as 32-bit float with the sizes of what was appended', async (t) => {
  const cases = [
    { name: 'no audio', chunks: [], channels: 2, sampleRate: 48000, samples: [] },
    {
      name: 'two stereo chunks',
      chunks: [audioChunk([0, 0, 0.5, 0.5], 2, 48000), audioChunk([-1, 1, 0.25, -0.25, 0.125, 0.125], 2, 48000)],
      channels: 2,
      sampleRate: 48000,
      samples: [0, 0, 0.5, 0.5, -1, 1, 0.25, -0.25, 0.125, 0.125],
    },
    {
      name: 'a sample beyond the last whole frame is left out',
      chunks: [audioChunk([0.5, -0.5, 0.75], 2, 44100)],
      channels: 2,
      sampleRate: 44100,
      samples: [0.5, -0.5],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const file = path.join(tempDir(), 'audio.wav');
      const writer = new WavWriter(file);
      for (const chunk of c.chunks) writer.append(chunk);
      writer.close();
      const bytes = fs.readFileSync(file);
      const wav = readWav(bytes);
      const dataBytes = c.samples.length * 4;
      assert.equal(bytes.length, WAV_HEADER_BYTES + dataBytes);
      assert.deepEqual(
        { ...wav, data: undefined },
        {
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
      assert.equal(wav.data.length, dataBytes);
      assert.deepEqual(
        [...new Float32Array(wav.data.buffer.slice(wav.data.byteOffset, wav.data.byteOffset + dataBytes))],
        c.samples,
      );
    });
  }

  await t.test('a chunk in another format is refused', () => {
    const writer = new WavWriter(path.join(tempDir(), 'audio.wav'));
    writer.append(audioChunk([0, 0], 2, 48000));
    assert.throws(() => writer.append(audioChunk([0, 0], 2, 44100)), /audio format changed/);
    assert.throws(() => writer.append(audioChunk([0], 1, 48000)), /audio format changed/);
    writer.close();
  });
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

  await t.test('frames in the file', () => {
    const file = path.join(tempDir(), 'video.y4m');
    const writer = new Y4mWriter(file, 30);
    const frame = (first) => ({
      data: Buffer.from(cases[0].nv12.map((b) => b + first)),
      width: 4,
      height: 2,
      format: 'nv12',
    });
    writer.writeNv12Frame(frame(0));
    writer.writeNv12Frame(frame(100));
    assert.throws(() => writer.writeNv12Frame({ ...frame(0), width: 2, height: 4 }), /frame size changed/);
    assert.throws(() => writer.writeNv12Frame({ ...frame(0), format: 'bgra' }), /nv12/);
    writer.close();

    const header = 'YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n';
    const plane = (first) =>
      [...'FRAME\n']
        .map((ch) => ch.charCodeAt(0))
        .concat([1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21].map((b) => b + first));
    assert.deepEqual([...fs.readFileSync(file)], [...Buffer.from(header, 'latin1'), ...plane(0), ...plane(100)]);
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

// Runs the CLI to its end; `untilOutput` sends SIGINT once stderr has shown that text.
function runRecorder(args, { env = {}, untilOutput = null } = {}) {
  const childEnv = { ...process.env, ...env };
  delete childEnv.TESSORIN_CAPTURE_MOCK;
  delete childEnv.TESSORIN_INPUT_MOCK;
  if (process.platform === 'darwin') args = [...args, '--mock'];
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(root, 'bin', 'tessorin-record.js'), ...args], { env: childEnv });
    let stdout = '';
    let stderr = '';
    let interrupted = false;
    const killer = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => {
      stderr += d;
      if (untilOutput !== null && !interrupted && stderr.includes(untilOutput)) {
        interrupted = true;
        child.kill('SIGINT');
      }
    });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(killer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

function inputAddonBuilt() {
  return fs.existsSync(path.join(root, 'input.js')) && fs.existsSync(addonPath('tessorin_input'));
}

// Checks that the files agree with each other and with the summary; returns the frame count.
function checkRecording(dir, stdout) {
  const framesReceived = Number(/frames received: (\d+)/.exec(stdout)?.[1]);
  const audioSeconds = Number(/audio seconds received: ([\d.]+)/.exec(stdout)?.[1]);

  const video = fs.readFileSync(path.join(dir, 'video.y4m'));
  const headerEnd = video.indexOf(0x0a) + 1;
  const header = /^YUV4MPEG2 W(\d+) H(\d+) F30:1 /.exec(video.toString('latin1', 0, headerEnd));
  assert.ok(header, 'Y4M stream header');
  const frameBytes = y4mFrameBytes(Number(header[1]), Number(header[2]));
  assert.equal(video.length, headerEnd + framesReceived * frameBytes, 'one Y4M frame per frame received');
  for (let i = 0; i < framesReceived; i += 1) {
    assert.equal(video.toString('latin1', headerEnd + i * frameBytes, headerEnd + i * frameBytes + 6), 'FRAME\n');
  }

  const wav = readWav(fs.readFileSync(path.join(dir, 'audio.wav')));
  assert.deepEqual([wav.formatTag, wav.channels, wav.sampleRate, wav.bitsPerSample], [3, 2, 48000, 32]);
  assert.equal(wav.factFrames * 8, wav.data.length);
  assert.equal((wav.data.length / 8 / 48000).toFixed(3), audioSeconds.toFixed(3));
  if (wav.data.length >= 16) {
    // The mock tone starts at 0.0 and 0.0107959, each sample twice (left, right).
    assert.equal(wav.data.readFloatLE(0), 0);
    assert.ok(Math.abs(wav.data.readFloatLE(8) - 0.0107959) < 1e-6);
    assert.equal(wav.data.readFloatLE(12), wav.data.readFloatLE(8));
  }

  const png = readPng(fs.readFileSync(path.join(dir, 'thumbnail.png')));
  assert.deepEqual([png[0].data.readUInt32BE(0), png[0].data.readUInt32BE(4)], [640, 360]);

  if (inputAddonBuilt()) {
    const lines = fs
      .readFileSync(path.join(dir, 'input.jsonl'), 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
    assert.equal(lines.length, Number(/input events: (\d+)/.exec(stdout)?.[1]));
    assert.deepEqual([lines[0].kind, lines[0].x, lines[0].y], ['move', 960, 540]);
  } else {
    assert.match(stdout, /input events: not recorded \(the input addon isn't built/);
  }
  return framesReceived;
}

test('the recorder CLI on the mocks', async (t) => {
  const cases = [
    { name: 'records for the given time', args: ['--seconds', '1'], code: 0 },
    {
      name: 'stops on Ctrl-C and still finishes the files',
      args: ['--seconds', '60'],
      untilOutput: ' / 60 s',
      code: 0,
      summary: /\(stopped early\)/,
    },
    {
      name: 'a lost source fails the run and keeps what was recorded',
      args: ['--seconds', '60'],
      env: { TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: '300' },
      code: 1,
      error: /\[SOURCE_LOST\] Built-in display was disconnected\.[\s\S]*partial files are kept/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const dir = path.join(tempDir(), 'out');
      const run = await runRecorder([...c.args, '--out', dir], c);
      assert.equal(run.code, c.code, run.stderr);
      assert.match(run.stdout, /frames lost to the in-flight limit: \d+/);
      assert.match(run.stdout, /one time line/);
      if (c.summary) assert.match(run.stdout, c.summary);
      if (c.error) assert.match(run.stderr, c.error);
      assert.ok(checkRecording(dir, run.stdout) > 0, 'frames received');
    });
  }
});

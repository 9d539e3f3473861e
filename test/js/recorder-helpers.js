'use strict';
// Shared pieces of the recorder tests: reading WAV (RIFF and RF64), Y4M and PNG files back,
// asking ffprobe when it is installed, temporary folders, and running the CLI.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { PNG_SIGNATURE } = require('../../lib/recorder/png.js');
const { y4mFrameBytes } = require('../../lib/recorder/y4m.js');

const root = path.resolve(__dirname, '..', '..');

const tempDirs = [];
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-record-test-'));
  tempDirs.push(dir);
  return dir;
}
function removeTempDirs() {
  for (const dir of tempDirs.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
}

// The chunks of a RIFF or RF64 WAV file by id, with the sizes its header gives. Throws (through
// assert) when the header and the file disagree, so a caller sees a file a player would refuse.
function readWav(bytes) {
  const form = bytes.toString('latin1', 0, 4);
  assert.ok(form === 'RIFF' || form === 'RF64', `WAV form ${form}`);
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
  const chunks = {};
  let ds64 = null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = bytes.toString('latin1', at, at + 4);
    let size = bytes.readUInt32LE(at + 4);
    if (id === 'ds64') {
      ds64 = {
        riffSize: Number(bytes.readBigUInt64LE(at + 8)),
        dataSize: Number(bytes.readBigUInt64LE(at + 16)),
        frames: Number(bytes.readBigUInt64LE(at + 24)),
      };
    }
    if (id === 'data' && form === 'RF64' && size === 0xffffffff) size = ds64.dataSize;
    chunks[id] = bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size % 2);
  }
  const fmt = chunks['fmt '];
  const riffSize = form === 'RF64' ? ds64.riffSize : bytes.readUInt32LE(4);
  const declaredData = form === 'RF64' ? ds64.dataSize : chunks.data.length;
  assert.equal(riffSize, bytes.length - 8, 'RIFF size counts the whole file');
  assert.equal(chunks.data.length, declaredData, 'the data chunk holds what its header says');
  return {
    form,
    riffSize,
    fmtSize: fmt.length,
    formatTag: fmt.readUInt16LE(0),
    channels: fmt.readUInt16LE(2),
    sampleRate: fmt.readUInt32LE(4),
    byteRate: fmt.readUInt32LE(8),
    blockAlign: fmt.readUInt16LE(12),
    bitsPerSample: fmt.readUInt16LE(14),
    extraSize: fmt.readUInt16LE(16),
    factFrames: form === 'RF64' ? ds64.frames : chunks.fact.readUInt32LE(0),
    data: chunks.data,
  };
}

function floats(bytes) {
  return [...new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length))];
}

// The stream header fields and frame count of a Y4M file; asserts that it holds whole frames.
function readY4m(bytes) {
  const headerEnd = bytes.indexOf(0x0a) + 1;
  const header = bytes.toString('latin1', 0, headerEnd);
  const match = /^YUV4MPEG2 W(\d+) H(\d+) F(\d+):1 /.exec(header);
  assert.ok(match, `Y4M stream header: ${JSON.stringify(header)}`);
  const [width, height, fps] = match.slice(1).map(Number);
  const frameBytes = y4mFrameBytes(width, height);
  const frames = (bytes.length - headerEnd) / frameBytes;
  assert.ok(Number.isInteger(frames), `the Y4M ends after a whole frame (${bytes.length - headerEnd} bytes of frames)`);
  for (let i = 0; i < frames; i += 1) {
    const at = headerEnd + i * frameBytes;
    assert.equal(bytes.toString('latin1', at, at + 6), 'FRAME\n', `frame ${i} marker`);
  }
  const frame = (i) => bytes.subarray(headerEnd + i * frameBytes + 6, headerEnd + (i + 1) * frameBytes);
  return { width, height, fps, frames, frame };
}

// Chunks of a PNG file, with their stored CRCs.
function readPng(bytes) {
  assert.deepEqual(bytes.subarray(0, 8), PNG_SIGNATURE);
  const chunks = [];
  for (let at = 8; at < bytes.length; ) {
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

const hasFfprobe = spawnSync('ffprobe', ['-version'], { stdio: 'ignore' }).status === 0;
const hasFfmpeg = spawnSync('ffmpeg', ['-version'], { stdio: 'ignore' }).status === 0;

// ffprobe's view of a file's streams, decoding it to the end (so a broken file fails here).
function ffprobe(file) {
  const result = spawnSync(
    'ffprobe',
    [
      '-v', 'error', '-count_frames', '-show_entries',
      'stream=codec_type,codec_name,width,height,pix_fmt,color_range,color_space,color_transfer,' +
        'color_primaries,sample_rate,channels,duration,nb_read_frames,r_frame_rate',
      '-of', 'json', file,
    ],
    { encoding: 'utf8' },
  );
  assert.equal(result.status, 0, `ffprobe ${file}: ${result.stderr}`);
  assert.equal(result.stderr, '', `ffprobe ${file} complains`);
  return JSON.parse(result.stdout).streams;
}

// The processes whose parent is `pid`.
function childrenOf(pid) {
  const children = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) children.push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  return children;
}

// Runs the CLI to its end. `signals` is a list of { after: text (or pattern) on stderr, signal, withChildren }
// sent in order, each once its text has shown (and after the one before it); withChildren sends
// it to the recorder's child processes (ffmpeg) too. On the mocks unless `mock` is false; a
// variable of `env` set to undefined is left out of the recorder's environment.
function runRecorder(args, { env = {}, cwd = root, signals = [], timeoutMs = 120_000, mock = true } = {}) {
  const childEnv = { ...process.env, ...env };
  for (const name of ['TESSORIN_CAPTURE_MOCK', 'TESSORIN_INPUT_MOCK', 'INIT_CWD']) {
    if (!(name in env)) delete childEnv[name];
  }
  for (const name of Object.keys(env)) if (env[name] === undefined) delete childEnv[name];
  // The mocks, also where a display would give the recorder real backends.
  if (mock) args = [...args, '--mock'];
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(root, 'bin', 'tessorin-record.js'), ...args], {
      env: childEnv,
      cwd,
    });
    let stdout = '';
    let stderr = '';
    const pending = [...signals];
    const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => {
      stderr += d;
      const shown = (after) => (after instanceof RegExp ? after.test(stderr) : stderr.includes(after));
      while (pending.length > 0 && shown(pending[0].after)) {
        const { signal, withChildren } = pending.shift();
        if (withChildren) for (const pid of childrenOf(child.pid)) process.kill(pid, signal);
        child.kill(signal);
      }
    });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(killer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// ffprobe reads the recording's three files as the codecs they are meant to hold (skipped, with a
// diagnostic, where ffprobe is not installed).
function assertRecordingPlays(t, out) {
  if (!hasFfprobe) {
    t.diagnostic('ffprobe not installed (apt-get install ffmpeg): the files were read back by the test only');
    return;
  }
  for (const [file, codec] of [
    ['video.y4m', 'rawvideo'],
    ['audio.wav', 'pcm_f32le'],
    ['recording.mp4', 'h264\naac'],
  ]) {
    const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', path.join(out, file)], {
      encoding: 'utf8',
    });
    assert.equal(probe.status, 0, probe.stderr);
    assert.equal(probe.stdout.trim(), codec, file);
  }
}

module.exports = {
  root,
  tempDir,
  removeTempDirs,
  readWav,
  floats,
  readY4m,
  readPng,
  hasFfprobe,
  hasFfmpeg,
  ffprobe,
  runRecorder,
  assertRecordingPlays,
};

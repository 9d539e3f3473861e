'use strict';
// The transcriber program shipped beside the addons, and the recorder's captions made with it:
// end to end on the mock backends, with a tiny random whisper model written at test time.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { Writable } = require('node:stream');

const { writeTinyWhisperModel, tinyWhisperModel, HPARAMS } = require('./tiny-whisper-model.js');
const { transcribe, TranscribeError, TRANSCRIBE_HINT } = require('../../lib/recorder/transcribe.js');
const { WAV_HEADER_BYTES } = require('../../lib/recorder/wav.js');

// The transcriber exists only in the release build (build/), and it is no part of a sanitizer
// pass: its processes, and the recorders here that start it, run on the release build without
// the sanitizer runtimes that such a pass preloads into node. Nothing here loads an addon itself.
delete process.env.LD_PRELOAD;
delete process.env.TESSORIN_BUILD_DIR;

const root = path.resolve(__dirname, '..', '..');
const { transcriberPath } = require(root);
const WHISPER_VERSION = '1.9.1';
// Generous: a whisper run on random weights on a slow, shared machine.
const RUN_LIMIT_MS = 300_000;

const tempDirs = [];
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-transcriber-test-'));
  tempDirs.push(dir);
  return dir;
}
test.after(() => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// Runs a program to its end (or kills it at the limit); resolves with what it said.
function run(command, args, { env = process.env, cwd = root } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, cwd });
    let stdout = '';
    let stderr = '';
    const killer = setTimeout(() => child.kill('SIGKILL'), RUN_LIMIT_MS);
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(killer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

function runRecorder(args) {
  const env = { ...process.env };
  delete env.TESSORIN_CAPTURE_MOCK;
  delete env.TESSORIN_INPUT_MOCK;
  // The mocks, also where a display would give the recorder real backends.
  args = [...args, '--mock'];
  return run(process.execPath, [path.join(root, 'bin', 'tessorin-record.js'), ...args], { env });
}

// With ffmpeg at hand the recorder encodes recording.mp4 and writes audio.wav beside it for the
// transcriber; without, it writes the raw video.y4m. The transcript is named after the video.
const hasFfmpeg = spawnSync('ffmpeg', ['-version'], { stdio: 'ignore' }).status === 0;
const VIDEO = hasFfmpeg ? 'recording.mp4' : 'video.y4m';
const TRANSCRIPT = hasFfmpeg ? 'recording' : 'video';

// The recording's own files, which a transcription must never cost.
function assertRecordingKept(dir, { transcribed = true } = {}) {
  for (const name of [VIDEO, ...(transcribed || !hasFfmpeg ? ['audio.wav'] : []), 'thumbnail.png']) {
    const file = path.join(dir, name);
    assert.ok(fs.existsSync(file), `${name} is kept`);
    assert.ok(fs.statSync(file).size > 100, `${name} has content`);
  }
}

// SRT: numbered blocks of a time range and text, separated by blank lines.
function srtBlocks(text) {
  const blocks = text.split(/\r?\n\r?\n/).filter((block) => block.trim() !== '');
  blocks.forEach((block, i) => {
    const lines = block.split(/\r?\n/);
    assert.equal(lines[0], String(i + 1), `block ${i + 1} number`);
    assert.match(lines[1], /^\d\d:\d\d:\d\d,\d\d\d --> \d\d:\d\d:\d\d,\d\d\d$/, `block ${i + 1} time range`);
  });
  return blocks.length;
}

test('the transcriber program', async (t) => {
  await t.test('is in the build folder beside the addons, from the pinned whisper.cpp', async () => {
    assert.equal(transcriberPath, path.join(root, 'build', 'tessorin-transcribe'));
    assert.ok(fs.existsSync(transcriberPath), `${transcriberPath} exists (npm install builds it)`);
    fs.accessSync(transcriberPath, fs.constants.X_OK);
    const beside = path.join(path.dirname(transcriberPath), 'tessorin_capture.node');
    assert.ok(fs.existsSync(beside), 'the capture addon is beside it');
    const version = await run(transcriberPath, ['--version']);
    assert.equal(version.code, 0, version.stderr);
    assert.ok((version.stdout + version.stderr).includes(`whisper.cpp version: ${WHISPER_VERSION}`), version.stdout);
  });

  await t.test('runs and prints its usage, with the options the recorder relies on', async () => {
    const help = await run(transcriberPath, ['--help']);
    assert.equal(help.code, 0, help.stderr);
    const usage = help.stdout + help.stderr;
    assert.match(usage, /usage: .*tessorin-transcribe \[options\] file0/);
    for (const option of [
      '--model',
      '--file',
      '--output-file',
      '--output-txt',
      '--output-srt',
      '--print-progress',
      '--language',
    ])
      assert.ok(usage.includes(option), `usage lists ${option}`);
  });

  await t.test('needs no shared library beyond the system ones', () => {
    const [tool, args, system] =
      process.platform === 'darwin'
        ? ['otool', ['-L', transcriberPath], /^(\/usr\/lib\/|\/System\/Library\/Frameworks\/)/]
        : ['ldd', [transcriberPath], /^(linux-vdso|\/lib.*\/ld-linux|lib(c|m|stdc\+\+|gcc_s|pthread|dl|rt)\.so)/];
    const listing = spawnSync(tool, args, { encoding: 'utf8' });
    assert.equal(listing.status, 0, listing.stderr);
    const libraries = listing.stdout
      .split('\n')
      .slice(process.platform === 'darwin' ? 1 : 0)
      .map((line) => line.trim())
      .filter(Boolean);
    assert.ok(libraries.length > 0, listing.stdout);
    for (const library of libraries) assert.match(library, system, `only system libraries: ${library}`);
  });
});

test('captions from a recording on the mocks', async (t) => {
  const models = tempDir();
  const model = writeTinyWhisperModel(path.join(models, 'tiny.bin'));

  await t.test('two seconds recorded, then transcribed into text and SRT beside the video', async () => {
    const out = path.join(tempDir(), 'out');
    const rec = await runRecorder(['--seconds', '2', '--transcribe', model, '--out', out]);
    assert.equal(rec.code, 0, rec.stderr);
    assertRecordingKept(out);
    assert.match(rec.stderr, /transcribing audio\.wav: \d+ % · \d+ segments?/);
    assert.ok(!rec.stdout.includes(TRANSCRIBE_HINT.trim()), 'no hint when a model was given');
    const summary = new RegExp(`transcript: ${TRANSCRIPT}\\.txt, ${TRANSCRIPT}\\.srt \\((\\d+) segments?\\)`).exec(rec.stdout);
    assert.ok(summary, rec.stdout);
    const segments = Number(summary[1]);
    // Both files hold one entry per segment the program reported.
    assert.equal(srtBlocks(fs.readFileSync(path.join(out, `${TRANSCRIPT}.srt`), 'utf8')), segments);
    const text = fs.readFileSync(path.join(out, `${TRANSCRIPT}.txt`), 'utf8');
    assert.equal(text.split('\n').filter((line) => line !== '').length, segments);

    // The same audio straight into the program: it loads this model and decodes the recorder's
    // 48 kHz float stereo WAV to 16 kHz mono itself, a third as many samples.
    const loaded = await run(transcriberPath, ['--model', model, '--file', path.join(out, 'audio.wav')]);
    assert.equal(loaded.code, 0, loaded.stderr);
    assert.match(loaded.stderr, new RegExp(`n_vocab += ${HPARAMS.n_vocab}\\b`));
    assert.match(loaded.stderr, new RegExp(`n_audio_state += ${HPARAMS.n_audio_state}\\b`));
    const frames = (fs.statSync(path.join(out, 'audio.wav')).size - WAV_HEADER_BYTES) / (2 * 4); // stereo float
    const samples = Number(/processing '.*audio\.wav' \((\d+) samples/.exec(loaded.stderr)?.[1]);
    assert.ok(Math.abs(samples - frames / 3) <= 3, `${samples} samples at 16 kHz from ${frames} frames at 48 kHz`);
  });

  await t.test('without a model the summary says, once, how to pass one', async () => {
    const out = path.join(tempDir(), 'out');
    const rec = await runRecorder(['--seconds', '1', '--out', out]);
    assert.equal(rec.code, 0, rec.stderr);
    assert.equal(rec.stdout.split(TRANSCRIBE_HINT).length - 1, 1, rec.stdout);
    assert.ok(!fs.existsSync(path.join(out, `${TRANSCRIPT}.txt`)) && !fs.existsSync(path.join(out, `${TRANSCRIPT}.srt`)));
    assertRecordingKept(out, { transcribed: false });
  });

  const tiny = tinyWhisperModel();
  const badModels = [
    { name: 'a missing model file', bytes: null, error: /there is no model file .*missing\.bin/, early: true },
    { name: 'a folder instead of a model', folder: true, error: /the model .* is not a file/, early: true },
    {
      name: 'a file that is no model',
      bytes: Buffer.from('this is not a whisper model, just some text\n'.repeat(40)),
      error: /couldn't load the model .*bad\.bin:[\s\S]*bad magic/,
    },
    {
      name: 'a model cut short',
      bytes: tiny.subarray(0, Math.floor(tiny.length * 0.6)),
      error: /couldn't load the model .*bad\.bin:[\s\S]*not all tensors loaded/,
    },
  ];
  for (const c of badModels) {
    await t.test(`${c.name}: a clear error, and the recording stays`, async () => {
      const dir = tempDir();
      const bad = path.join(dir, c.bytes === null ? 'missing.bin' : 'bad.bin');
      if (c.folder) fs.mkdirSync(bad);
      else if (c.bytes !== null) fs.writeFileSync(bad, c.bytes);
      const out = path.join(dir, 'out');
      const rec = await runRecorder(['--seconds', '1', '--transcribe', bad, '--out', out]);
      assert.equal(rec.code, 1, rec.stderr);
      assert.match(rec.stderr, c.error);
      assert.match(rec.stderr, /the recording is kept in /);
      // A model that can't even be opened is reported before the recording starts as well.
      assert.equal(/the recording won't be transcribed/.test(rec.stderr), Boolean(c.early), rec.stderr);
      assert.match(rec.stdout, /Recorded \d/);
      assertRecordingKept(out);
      assert.ok(!fs.existsSync(path.join(out, `${TRANSCRIPT}.txt`)) && !fs.existsSync(path.join(out, `${TRANSCRIPT}.srt`)));
    });
  }
});

test('transcribe() tells apart what the exit status hides', async (t) => {
  const dir = tempDir();
  const model = writeTinyWhisperModel(path.join(dir, 'tiny.bin'));
  const unreadable = path.join(dir, 'noise.wav');
  fs.writeFileSync(unreadable, Buffer.from('RIFF but nothing else'));
  const quiet = new Writable({ write: (_chunk, _encoding, done) => done() });
  const cases = [
    // The program exits with 0 when it can't read the audio, and writes nothing.
    { name: 'audio the program cannot read', error: /wrote no txt or srt file[\s\S]*failed to read audio/ },
    { name: 'stopped by the caller', abort: true, error: /interrupted/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const controller = new AbortController();
      const videoPath = path.join(dir, `${c.name.replace(/\W+/g, '-')}.y4m`);
      const running = transcribe({
        program: transcriberPath,
        modelPath: model,
        audioPath: unreadable,
        videoPath,
        progressStream: quiet,
        signal: controller.signal,
      });
      if (c.abort) controller.abort();
      await assert.rejects(running, (error) => error instanceof TranscribeError && c.error.test(error.message));
    });
  }
});

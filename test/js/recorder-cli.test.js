'use strict';
// The recorder CLI end to end on the mock backends, each run in a child process: the length of
// what it writes (also on a machine kept busy by two spinning processes), Ctrl-C once and twice,
// failures, the output folder rules, the MP4 made by ffmpeg, and `npx` leaving the build alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const { addonPath } = require('../../lib/addon-path.js');
const {
  root,
  tempDir,
  removeTempDirs,
  readWav,
  readY4m,
  readPng,
  hasFfmpeg,
  hasFfprobe,
  ffprobe,
  runRecorder,
} = require('./recorder-helpers.js');

test.after(removeTempDirs);

if (!hasFfprobe) {
  test('recordings played back by ffprobe', { skip: 'ffprobe is not installed: files are checked by their headers only' }, () => {});
}

const FPS = 30;
const RATE = 48000;

// A PATH without ffmpeg on it (node is run by its full path).
function pathWithoutFfmpeg() {
  return tempDir();
}

function inputAddonBuilt() {
  return fs.existsSync(addonPath('tessorin_input'));
}

// Reads the raw files back; they must be whole (a Y4M of whole frames, a WAV whose header counts
// its data) and agree with the summary. Returns their lengths in seconds.
function checkRawFiles(dir, stdout) {
  const video = readY4m(fs.readFileSync(path.join(dir, 'video.y4m')));
  assert.deepEqual([video.width, video.height, video.fps], [1920, 1080, FPS]);
  const wav = readWav(fs.readFileSync(path.join(dir, 'audio.wav')));
  assert.deepEqual([wav.formatTag, wav.channels, wav.sampleRate, wav.bitsPerSample], [3, 2, RATE, 32]);
  assert.equal(wav.factFrames * 8, wav.data.length);
  const videoSeconds = video.frames / FPS;
  const audioSeconds = wav.data.length / 8 / RATE;
  if (stdout !== null) {
    assert.match(stdout, new RegExp(`video: ${videoSeconds.toFixed(3)} s, video\\.y4m \\(${video.frames} frames`));
    assert.match(stdout, new RegExp(`audio: ${audioSeconds.toFixed(3)} s, audio\\.wav`));
  }
  if (hasFfprobe) {
    const [y4m] = ffprobe(path.join(dir, 'video.y4m'));
    assert.equal(Number(y4m.nb_read_frames), video.frames);
    const [audio] = ffprobe(path.join(dir, 'audio.wav'));
    assert.ok(Math.abs(Number(audio.duration) - audioSeconds) < 1e-5, `ffprobe: ${audio.duration} s`);
  }
  return { videoSeconds, audioSeconds, frames: video.frames, samples: wav.data.length / 8, wav };
}

function assertSameLength({ videoSeconds, audioSeconds }, seconds = null) {
  assert.ok(Math.abs(videoSeconds - audioSeconds) <= 1 / FPS, `video ${videoSeconds} s, audio ${audioSeconds} s`);
  if (seconds !== null) {
    assert.ok(Math.abs(videoSeconds - seconds) <= 1 / FPS / 2, `video ${videoSeconds} s of ${seconds} s`);
    assert.ok(Math.abs(audioSeconds - seconds) <= 1 / RATE, `audio ${audioSeconds} s of ${seconds} s`);
  }
}

test('a recording holds the seconds asked for, in video and audio alike', async (t) => {
  await t.test('default folder under the folder the command was run from; no ffmpeg, no MP4', async () => {
    const from = tempDir();
    const run = await runRecorder(['--seconds', '1'], { env: { INIT_CWD: from, PATH: pathWithoutFfmpeg() } });
    assert.equal(run.code, 0, run.stderr);
    const [dir] = fs.readdirSync(path.join(from, 'recordings')).map((name) => path.join(from, 'recordings', name));
    assert.match(path.basename(dir), /^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d$/);
    const lengths = checkRawFiles(dir, run.stdout);
    assert.deepEqual([lengths.frames, lengths.samples], [FPS, RATE]);
    assert.doesNotMatch(run.stdout, /warning/);
    assert.match(run.stdout, /mp4: none \(no ffmpeg on PATH: install ffmpeg .* or pass --ffmpeg PATH\); the raw files are kept/);
    assert.equal(fs.existsSync(path.join(dir, 'recording.mp4')), false);

    // The mock tone starts at 0.0 and 0.0107959, each sample twice (left, right); the origin of
    // the time line cuts into it anywhere, so only its shape is checked.
    const first = lengths.wav.data.readFloatLE(0);
    assert.equal(lengths.wav.data.readFloatLE(4), first);
    const png = readPng(fs.readFileSync(path.join(dir, 'thumbnail.png')));
    assert.deepEqual([png[0].data.readUInt32BE(0), png[0].data.readUInt32BE(4)], [640, 360]);
    if (inputAddonBuilt()) {
      const lines = fs.readFileSync(path.join(dir, 'input.jsonl'), 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
      assert.equal(lines.length, Number(/input events: (\d+)/.exec(run.stdout)?.[1]));
      assert.deepEqual([lines[0].kind, lines[0].x, lines[0].y], ['move', 960, 540]);
    }
  });

  await t.test('on a machine kept busy by two spinning processes', async (t) => {
    const spinners = [0, 1].map(() => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
    try {
      const dir = path.join(tempDir(), 'busy');
      const run = await runRecorder(['--seconds', '3', '--out', dir], { env: { PATH: pathWithoutFfmpeg() } });
      assert.equal(run.code, 0, run.stderr);
      const lengths = checkRawFiles(dir, run.stdout);
      assertSameLength(lengths, 3);
      assert.deepEqual([lengths.frames, lengths.samples], [3 * FPS, 3 * RATE]);
      t.diagnostic(run.stdout.split('\n').filter((line) => /received|video:|audio:|disk/.test(line)).join(' | '));
    } finally {
      for (const spinner of spinners) spinner.kill('SIGKILL');
    }
  });
});

test('Ctrl-C', async (t) => {
  await t.test('once: the recording ends there with whole files of the same length', async () => {
    const dir = path.join(tempDir(), 'out');
    const run = await runRecorder(['--seconds', '60', '--out', dir], {
      env: { PATH: pathWithoutFfmpeg() },
      signals: [{ after: ' / 60 s', signal: 'SIGINT' }],
    });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /\(stopped early, of 60 s\)/);
    const lengths = checkRawFiles(dir, run.stdout);
    assertSameLength(lengths);
    assert.ok(lengths.videoSeconds > 0.5 && lengths.videoSeconds < 60, `${lengths.videoSeconds} s`);
  });

  // However the second signal falls (while draining, closing or after), what is on disk is whole.
  await t.test('twice: the process quits at once and the files on disk stay whole', async () => {
    const dir = path.join(tempDir(), 'out');
    const run = await runRecorder(['--seconds', '60', '--out', dir], {
      env: { PATH: pathWithoutFfmpeg() },
      signals: [
        { after: ' / 60 s', signal: 'SIGINT' },
        { after: 'stopping (Ctrl-C again', signal: 'SIGINT' },
      ],
    });
    // 130 from the second Ctrl-C; 0 if the recording had already finished; killed by the signal
    // if it came after the recorder let go of Ctrl-C, on its way out.
    assert.ok(run.code === 130 || run.code === 0 || run.signal === 'SIGINT', `exit ${run.code}: ${run.stderr}`);
    if (run.code === 130) assert.match(run.stderr, /stopped at once/);
    checkRawFiles(dir, null);
  });
});

test('failures', async (t) => {
  const cases = [
    {
      name: 'a lost source fails the run and keeps whole files',
      args: ['--seconds', '60'],
      env: { TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: '500' },
      error: /\[SOURCE_LOST\] Built-in display was disconnected\.[\s\S]*files written so far are kept/,
      files: true,
    },
    {
      name: 'a start refused for permission leaves no files and no folder',
      args: ['--seconds', '2'],
      env: { TESSORIN_CAPTURE_MOCK_PERMISSION: 'denied' },
      error: /PERMISSION_DENIED/,
      files: false,
    },
    {
      name: 'a recording too large for the disk is refused before it starts',
      args: ['--seconds', '86400'],
      error: /not enough disk space: 86400 s of raw 1920×1080 video at 30 fps and audio need about .* but only .* is free/,
      files: false,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const dir = path.join(tempDir(), 'out');
      const run = await runRecorder([...c.args, '--out', dir], { env: { PATH: pathWithoutFfmpeg(), ...c.env } });
      assert.equal(run.code, 1, run.stderr);
      assert.match(run.stderr, c.error);
      if (c.files) assertSameLength(checkRawFiles(dir, run.stdout));
      else assert.equal(fs.existsSync(dir), false, `${dir} is left`);
    });
  }

  await t.test('a folder that holds files is refused and left alone', async () => {
    const dir = tempDir();
    fs.writeFileSync(path.join(dir, 'video.y4m'), 'an earlier take');
    const run = await runRecorder(['--seconds', '1', '--out', dir]);
    assert.equal(run.code, 1);
    assert.match(run.stderr, /already holds files; name a new or empty folder with --out/);
    assert.deepEqual(fs.readdirSync(dir), ['video.y4m']);
    assert.equal(fs.readFileSync(path.join(dir, 'video.y4m'), 'utf8'), 'an earlier take');
  });

  await t.test('an --ffmpeg that is not a program is refused before recording', async () => {
    const dir = path.join(tempDir(), 'out');
    const run = await runRecorder(['--out', dir, '--ffmpeg', 'no/such/ffmpeg']);
    assert.equal(run.code, 2);
    assert.match(run.stderr, /--ffmpeg: .*no\/such\/ffmpeg is not an executable file/);
    assert.equal(fs.existsSync(dir), false);
  });
});

test('recording.mp4 by ffmpeg: H.264 and AAC, BT.709 limited range, every frame kept', async (t) => {
  if (!hasFfmpeg || !hasFfprobe) {
    t.skip('ffmpeg and ffprobe are not installed');
    return;
  }
  const from = tempDir();
  // --out relative to INIT_CWD, not to the folder the process runs in.
  const run = await runRecorder(['--seconds', '2', '--out', 'take'], { env: { INIT_CWD: from } });
  assert.equal(run.code, 0, run.stderr);
  const dir = path.join(from, 'take');
  const lengths = checkRawFiles(dir, run.stdout);
  assert.match(run.stdout, /mp4: recording\.mp4 \(H\.264 \+ AAC, BT\.709 limited range\)/);
  assert.match(run.stderr, /making recording\.mp4 with ffmpeg: 100 %/);
  const streams = ffprobe(path.join(dir, 'recording.mp4'));
  const video = streams.find((s) => s.codec_type === 'video');
  const audio = streams.find((s) => s.codec_type === 'audio');
  assert.deepEqual(
    {
      codec: video.codec_name,
      size: [video.width, video.height],
      pix: video.pix_fmt,
      range: video.color_range,
      matrix: video.color_space,
      transfer: video.color_transfer,
      primaries: video.color_primaries,
      rate: video.r_frame_rate,
      frames: Number(video.nb_read_frames),
    },
    {
      codec: 'h264',
      size: [1920, 1080],
      pix: 'yuv420p',
      range: 'tv',
      matrix: 'bt709',
      transfer: 'bt709',
      primaries: 'bt709',
      rate: '30/1',
      frames: lengths.frames,
    },
  );
  assert.deepEqual([audio.codec_name, audio.sample_rate, audio.channels], ['aac', String(RATE), 2]);
  assert.ok(Math.abs(Number(audio.duration) - lengths.audioSeconds) < 0.05, `AAC ${audio.duration} s`);
});

// A stand-in cmake on PATH records whether the install step tried to build.
test('npx tessorin-record from the checkout leaves the build alone', async (t) => {
  const bin = tempDir();
  const log = path.join(bin, 'cmake.log');
  fs.writeFileSync(path.join(bin, 'cmake'), `#!/bin/sh\necho "$@" >> '${log}'\nexit 3\n`, { mode: 0o755 });
  // No sanitizer runtime for the shell script: the install step loads no addon.
  const { LD_PRELOAD, ...plainEnv } = process.env;
  const install = (env) =>
    spawnSync(process.execPath, [path.join(root, 'scripts', 'install.js')], {
      cwd: root,
      env: { ...plainEnv, PATH: `${bin}${path.delimiter}${process.env.PATH}`, ...env },
      encoding: 'utf8',
    });

  await t.test('npm exec of the checkout itself builds nothing', () => {
    const result = install({ npm_command: 'exec', npm_config_local_prefix: root });
    assert.equal(result.status, 0, result.stderr);
    assert.equal(fs.existsSync(log), false, 'cmake was run');
  });

  await t.test('npm install does build', () => {
    const result = install({ npm_command: 'install', npm_config_local_prefix: root });
    assert.equal(result.status, 3);
    assert.match(fs.readFileSync(log, 'utf8'), /^-S \. -B build /);
  });
});

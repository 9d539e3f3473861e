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
const { SHELL_SCRIPT_LINE, shellEnv } = require('./helpers.js');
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

// ffmpeg stand-ins: shell scripts that run the real ffmpeg late, or kill it part-way. The pipes
// reach it as the script's own descriptors 3 and 4.
function standInFfmpeg(name, body) {
  const real = spawnSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8', env: shellEnv() }).stdout.trim();
  const file = path.join(tempDir(), name);
  fs.writeFileSync(file, `${SHELL_SCRIPT_LINE}\nFFMPEG='${real}'\n${body}\n`, { mode: 0o755 });
  return file;
}

// Frames and duration as a player sees them, for a file that may end in a cut fragment.
function playable(file) {
  const result = spawnSync(
    'ffprobe',
    ['-v', 'quiet', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', file],
    { encoding: 'utf8' },
  );
  assert.equal(result.status, 0, `ffprobe ${file}`);
  return { frames: Number(result.stdout.trim()), seconds: Number(result.stdout.trim()) / FPS };
}

function mp4Streams(dir) {
  const streams = ffprobe(path.join(dir, 'recording.mp4'));
  return { video: streams.find((s) => s.codec_type === 'video'), audio: streams.find((s) => s.codec_type === 'audio') };
}

test('recording.mp4 encoded while recording', { skip: !hasFfmpeg || !hasFfprobe ? 'ffmpeg and ffprobe are not installed (apt-get install ffmpeg)' : false }, async (t) => {
  const cases = [
    { name: 'H.264 and AAC, BT.709 limited range, every slot a frame, and no raw files', args: [], raw: false },
    { name: 'with --raw the raw files too, frame for frame', args: ['--raw'], raw: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const from = tempDir();
      // --out relative to INIT_CWD, not to the folder the process runs in.
      const run = await runRecorder(['--seconds', '2', '--out', 'take', ...c.args], { env: { INIT_CWD: from } });
      assert.equal(run.code, 0, run.stderr);
      const dir = path.join(from, 'take');
      const expected = ['input.jsonl', 'recording.mp4', 'thumbnail.png', ...(c.raw ? ['audio.wav', 'video.y4m'] : [])];
      assert.deepEqual(fs.readdirSync(dir).sort(), expected.filter((name) => inputAddonBuilt() || name !== 'input.jsonl').sort());
      assert.match(run.stdout, /mp4: 2\.000 s, recording\.mp4 \(H\.264 by libx264, BT\.709 limited range, 60 frames, 1920×1080 at 30 fps/);
      assert.match(run.stderr, /libx264 encoding \d+\.\d fps \(captured \d+\.\d\)/);
      assert.doesNotMatch(run.stdout, /warning/);
      const { video, audio } = mp4Streams(dir);
      assert.deepEqual(
        [video.codec_name, video.width, video.height, video.color_range, video.color_space, video.color_transfer, video.color_primaries, video.r_frame_rate, Number(video.nb_read_frames)],
        ['h264', 1920, 1080, 'tv', 'bt709', 'bt709', 'bt709', '30/1', 2 * FPS],
      );
      assert.deepEqual([audio.codec_name, audio.sample_rate, audio.channels], ['aac', String(RATE), 2]);
      assert.ok(Math.abs(Number(audio.duration) - 2) < 0.05, `AAC ${audio.duration} s`);
      if (c.raw) assert.equal(checkRawFiles(dir, run.stdout).frames, 2 * FPS);
    });
  }

  // The recorder and its ffmpeg both killed: the MP4 keeps every whole fragment (one a second).
  // Killed once 5 s are recorded and, on a machine too busy to encode as fast, 4 s encoded.
  await t.test('killed with SIGKILL after 5 s, the file still plays for 3 s or more', async () => {
    const dir = path.join(tempDir(), 'killed');
    const run = await runRecorder(['--seconds', '60', '--out', dir], {
      signals: [{ after: /recording ([5-9]|\d\d)\.\d .*, ([4-9]|\d\d)\.\d s encoded/, signal: 'SIGKILL', withChildren: true }],
    });
    assert.equal(run.signal, 'SIGKILL');
    const { seconds } = playable(path.join(dir, 'recording.mp4'));
    assert.ok(seconds >= 3, `${seconds} s play`);
  });

  await t.test('an encoder that falls behind: frames are left out, every slot is still filled, and the summary says so', async () => {
    const dir = path.join(tempDir(), 'behind');
    // ffmpeg starts reading 6 s late; the pipes take about 2.7 s of 1080p frames.
    const ffmpeg = standInFfmpeg('late-ffmpeg', 'sleep 6\nexec "$FFMPEG" "$@"');
    const run = await runRecorder(['--seconds', '5', '--out', dir, '--ffmpeg', ffmpeg]);
    assert.equal(run.code, 0, run.stderr);
    const leftOut = /warning: the encoder could not keep up \(libx264 encoded [\d.]+ frames a second at the end, [\d.]+ a second were captured\): (\d+) frames/.exec(run.stdout);
    assert.ok(leftOut !== null && Number(leftOut[1]) > 0, run.stdout);
    assert.equal(Number(mp4Streams(dir).video.nb_read_frames), 5 * FPS);
  });

  await t.test('ffmpeg ending part-way: the raw files take over from there', async () => {
    const dir = path.join(tempDir(), 'taken-over');
    const ffmpeg = standInFfmpeg('dying-ffmpeg', '"$FFMPEG" "$@" &\nsleep 3\nkill -KILL $!\nexit 1');
    const run = await runRecorder(['--seconds', '6', '--out', dir, '--ffmpeg', ffmpeg]);
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stderr, /dying-ffmpeg ended with exit status 1; the recording goes on in video\.y4m and audio\.wav from here/);
    const from = /recording\.mp4 holds the recording up to about (\d+\.\d+) s, the raw files hold it from there on/.exec(run.stdout);
    assert.ok(from !== null, run.stdout);
    const fromSlot = Math.round(Number(from[1]) * FPS);
    assert.ok(fromSlot > 0 && fromSlot < 6 * FPS, `taken over at slot ${fromSlot}`);
    const raw = checkRawFiles(dir, run.stdout);
    assert.equal(raw.frames, 6 * FPS - fromSlot, 'the raw video holds the rest of the time line');
    assertSameLength(raw);
    assert.ok(fs.statSync(path.join(dir, 'recording.mp4')).size > 0);
  });

  await t.test('an encoder that does not work is passed over for libx264, with a line saying so', async () => {
    const dir = path.join(tempDir(), 'fallback');
    const run = await runRecorder(['--seconds', '1', '--out', dir, '--encoder', 'no_such_h264']);
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stderr, /no_such_h264 did not work here \(.*\); encoding with libx264 instead/);
    assert.match(run.stdout, /H\.264 by libx264/);
    assert.equal(Number(mp4Streams(dir).video.nb_read_frames), FPS);
  });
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

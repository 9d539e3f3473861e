'use strict';
// recording.mp4 from the raw files, by ffmpeg: H.264 video tagged BT.709 limited range (what the
// capture frames are; Y4M can only say the range), AAC audio, each frame with the timestamp it
// has in the Y4M (no frames dropped or repeated by ffmpeg). ffmpeg is taken from --ffmpeg or
// from PATH; it runs without a shell, with every path absolute.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { ProgressLine } = require('./progress.js');

const MP4_NAME = 'recording.mp4';
const FFMPEG_HINT =
  'install ffmpeg (Debian/Ubuntu: sudo apt-get install ffmpeg; macOS: brew install ffmpeg) ' +
  'or pass --ffmpeg PATH';
const KEPT_LINES = 50;

class Mp4Error extends Error {}

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The ffmpeg to use: `explicit` (resolved against `base`) or the first on PATH. Only absolute
// PATH entries count, so a folder named relatively (".") never supplies the program.
// Returns { program } or { missing: why }.
function findFfmpeg({ explicit = null, base = process.cwd(), env = process.env, platform = process.platform } = {}) {
  if (explicit !== null) {
    const program = path.resolve(base, explicit);
    return isExecutableFile(program) ? { program } : { missing: `${program} is not an executable file` };
  }
  const name = platform === 'win32' ? 'ffmpeg.exe' : 'ffmpeg';
  for (const dir of (env.PATH ?? '').split(path.delimiter)) {
    if (!path.isAbsolute(dir)) continue;
    const program = path.join(dir, name);
    if (isExecutableFile(program)) return { program };
  }
  return { missing: 'no ffmpeg on PATH' };
}

function mp4Arguments({ videoPath, audioPath, outPath }) {
  const args = ['-hide_banner', '-nostdin', '-nostats', '-loglevel', 'error', '-progress', 'pipe:1'];
  args.push('-i', videoPath);
  if (audioPath !== null) args.push('-i', audioPath);
  args.push('-map', '0:v:0');
  if (audioPath !== null) args.push('-map', '1:a:0');
  args.push(
    '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-pix_fmt', 'yuv420p',
    '-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv',
    '-fps_mode', 'passthrough',
  );
  if (audioPath !== null) args.push('-c:a', 'aac', '-b:a', '192k');
  args.push('-movflags', '+faststart', '-n', outPath);
  return args;
}

// Calls onLine for every complete line of a stream.
function eachLine(stream, onLine) {
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (text) => {
    pending += text;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) onLine(line.replace(/\r$/, ''));
  });
  stream.on('end', () => {
    if (pending !== '') onLine(pending);
  });
}

// Writes recording.mp4 beside the raw files. `seconds` is the video's length, for the progress.
// A failed or interrupted run leaves no recording.mp4.
async function makeMp4({ program, outDir, videoPath, audioPath, seconds, progressStream, signal }) {
  const outPath = path.join(outDir, MP4_NAME);
  const progress = new ProgressLine(progressStream);
  let percent = 0;
  const show = () => progress.show(`making ${MP4_NAME} with ffmpeg: ${percent} %`);
  show();
  const lines = [];
  const { code, endSignal } = await new Promise((resolve, reject) => {
    const child = spawn(program, mp4Arguments({ videoPath, audioPath, outPath }), {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const onAbort = () => child.kill('SIGTERM');
    signal?.addEventListener('abort', onAbort, { once: true });
    // A terminal line follows every percent; a log gets a line a second at most.
    let shownPercent = 0;
    let shownAt = Date.now();
    eachLine(child.stdout, (line) => {
      const match = /^out_time_us=(\d+)/.exec(line);
      if (match === null || seconds <= 0) return;
      percent = Math.min(100, Math.floor(Number(match[1]) / (seconds * 1e4)));
      const due = progress.isTTY || Date.now() - shownAt >= progress.intervalMs || percent === 100;
      if (percent !== shownPercent && due) {
        shownPercent = percent;
        shownAt = Date.now();
        show();
      }
    });
    eachLine(child.stderr, (line) => {
      if (line.trim() === '') return;
      lines.push(line);
      if (lines.length > KEPT_LINES) lines.shift();
    });
    child.on('error', (error) => {
      signal?.removeEventListener('abort', onAbort);
      reject(new Mp4Error(`could not run ${program}: ${error.message}`));
    });
    child.on('close', (exitCode, exitSignal) => {
      signal?.removeEventListener('abort', onAbort);
      resolve({ code: exitCode, endSignal: exitSignal });
    });
  })
    .catch((error) => {
      fs.rmSync(outPath, { force: true });
      throw error;
    })
    .finally(() => progress.end());
  if (signal?.aborted || code !== 0) {
    fs.rmSync(outPath, { force: true });
    if (signal?.aborted) throw new Mp4Error(`making ${MP4_NAME} was interrupted`);
    const why = endSignal !== null ? `stopped on ${endSignal}` : `failed with exit status ${code}`;
    throw new Mp4Error(`ffmpeg ${why}${lines.length > 0 ? `:\n${lines.slice(-4).join('\n')}` : ''}`);
  }
  return { path: outPath };
}

module.exports = { MP4_NAME, FFMPEG_HINT, Mp4Error, findFfmpeg, mp4Arguments, makeMp4 };

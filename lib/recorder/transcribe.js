'use strict';
// Captions after a recording: runs the transcriber (whisper.cpp's command-line program, built
// beside the addons) on the recorded audio and has it write the transcript beside the video,
// as plain text and as SRT subtitles with the video's name (video.txt, video.srt), which
// players pick up on their own. The program decodes the recorder's 48 kHz float WAV itself,
// down to the 16 kHz mono it works on, so the audio is handed over as it is.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const os = require('node:os');
const { ProgressLine } = require('./progress.js');

const TRANSCRIPT_EXTENSIONS = ['txt', 'srt'];
const TRANSCRIBE_HINT = '  transcript: none (--transcribe MODEL.bin writes one with a whisper.cpp model)';
// How much of the program's own log a failure message quotes, and how much of it is kept.
const QUOTED_LINES = 4;
const KEPT_LINES = 200;

class TranscribeError extends Error {}

// Why the transcription can't even start, or null: the program or the model is missing.
function transcriptionObstacle({ program, modelPath }) {
  if (!fs.existsSync(program)) return `the transcriber isn't built (no ${program}); run npm install`;
  let stat;
  try {
    stat = fs.statSync(modelPath);
    fs.accessSync(modelPath, fs.constants.R_OK);
  } catch (error) {
    if (error.code === 'ENOENT') return `there is no model file ${modelPath}`;
    return `the model file ${modelPath} can't be read (${error.code ?? error.message})`;
  }
  if (!stat.isFile()) return `the model ${modelPath} is not a file`;
  return null;
}

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

function transcriptPaths(videoPath) {
  const base = path.join(path.dirname(videoPath), path.basename(videoPath, path.extname(videoPath)));
  return { base, ...Object.fromEntries(TRANSCRIPT_EXTENSIONS.map((ext) => [ext, `${base}.${ext}`])) };
}

// The program logs a lot; a failure quotes the lines that say what went wrong, or else its last.
function quoteFailure(lines) {
  const telling = lines.filter((line) => /error|failed|invalid|assert/i.test(line));
  return (telling.length > 0 ? telling : lines).slice(-QUOTED_LINES).join('\n');
}

function failureText({ code, signal, modelPath, lines }) {
  const quoted = quoteFailure(lines);
  const detail = quoted === '' ? '' : `:\n${quoted}`;
  if (signal !== null) return `the transcriber stopped on ${signal}${detail}`;
  // whisper-cli exits with 3 when the model doesn't load.
  if (code === 3) return `the transcriber couldn't load the model ${modelPath}${detail}`;
  return `the transcriber failed with exit status ${code}${detail}`;
}

// Calls onLine for every complete line of a stream.
function eachLine(stream, onLine) {
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (text) => {
    const lines = (pending + text).split(/\r?\n/);
    pending = lines.pop();
    for (const line of lines) onLine(line);
  });
  stream.on('end', () => {
    if (pending !== '') onLine(pending);
  });
}

// Resolves to { paths, segments } once both files are written; rejects with a TranscribeError.
// The recording itself is never touched.
async function transcribe({ program, modelPath, audioPath, videoPath, progressStream, signal }) {
  if (signal?.aborted) throw new TranscribeError('the transcription was interrupted');
  const obstacle = transcriptionObstacle({ program, modelPath });
  if (obstacle !== null) throw new TranscribeError(obstacle);
  const paths = transcriptPaths(videoPath);
  // Old transcripts go first, so that the files found afterwards are this run's.
  for (const ext of TRANSCRIPT_EXTENSIONS) fs.rmSync(paths[ext], { force: true });

  const args = [
    '--model', path.resolve(modelPath),
    '--file', path.resolve(audioPath),
    '--output-file', path.resolve(paths.base),
    '--output-txt',
    '--output-srt',
    '--print-progress',
    '--language', 'auto',
  ];
  const progress = new ProgressLine(progressStream);
  const lines = [];
  let segments = 0;
  let percent = 0;
  const show = () =>
    progress.show(`transcribing ${path.basename(audioPath)}: ${percent} % · ${plural(segments, 'segment')}`);
  show();

  // The program loads any back-end library it finds in its working folder or names in
  // GGML_BACKEND_PATH; it runs in a fresh empty folder of our own with that variable unset, so
  // nothing planted beside a recording is ever loaded. Every path it gets is absolute.
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-transcribe-'));
  const env = { ...process.env, GGML_NO_BACKTRACE: '1' };
  delete env.GGML_BACKEND_PATH;
  const { code, signal: endSignal } = await new Promise((resolve, reject) => {
    const child = spawn(program, args, { cwd: workDir, env, stdio: ['ignore', 'pipe', 'pipe'] });
    const onAbort = () => child.kill('SIGTERM');
    signal?.addEventListener('abort', onAbort, { once: true });
    // Each segment comes out on stdout as "[from --> to]  text" while the files are written.
    // A plain log (not a terminal) gets a line per step of progress only.
    eachLine(child.stdout, (line) => {
      if (!line.startsWith('[')) return;
      segments += 1;
      if (progress.isTTY) show();
    });
    eachLine(child.stderr, (line) => {
      const match = /progress = +(\d+)%/.exec(line);
      if (match === null) {
        if (line.trim() !== '') lines.push(line);
        if (lines.length > KEPT_LINES) lines.shift();
        return;
      }
      percent = Number(match[1]);
      show();
    });
    child.on('error', (error) => {
      signal?.removeEventListener('abort', onAbort);
      reject(new TranscribeError(`could not run the transcriber ${program}: ${error.message}`));
    });
    child.on('close', (exitCode, exitSignal) => {
      signal?.removeEventListener('abort', onAbort);
      resolve({ code: exitCode, signal: exitSignal });
    });
  }).finally(() => {
    progress.end();
    fs.rmSync(workDir, { recursive: true, force: true });
  });

  if (signal?.aborted) throw new TranscribeError('the transcription was interrupted');
  if (code !== 0) throw new TranscribeError(failureText({ code, signal: endSignal, modelPath, lines }));
  // The program carries on with exit status 0 when it can't read the audio; the files tell.
  const missing = TRANSCRIPT_EXTENSIONS.filter((ext) => !fs.existsSync(paths[ext]));
  if (missing.length > 0) {
    const quoted = quoteFailure(lines);
    throw new TranscribeError(`the transcriber wrote no ${missing.join(' or ')} file${quoted ? `:\n${quoted}` : ''}`);
  }
  return { paths, segments };
}

function formatTranscript({ paths, segments }) {
  const files = TRANSCRIPT_EXTENSIONS.map((ext) => path.basename(paths[ext])).join(', ');
  return `  transcript: ${files} (${plural(segments, 'segment')})`;
}

module.exports = { TRANSCRIBE_HINT, TranscribeError, transcriptionObstacle, transcribe, formatTranscript };

#!/usr/bin/env node
'use strict';
// tessorin-record: records a few seconds of screen, system audio and input into a folder,
// encoding recording.mp4 as it goes when ffmpeg is at hand.
// Ctrl-C stops the recording (or the transcription) early and still finishes the files; a second
// Ctrl-C quits at once, keeping what is on disk whole. With --transcribe MODEL the audio is
// transcribed afterwards.
const { FPS, USAGE, UsageError, parseCommandLine } = require('../lib/recorder/options.js');
const { chooseBackends } = require('../lib/recorder/backends.js');
const { invocationFolder, resolveOutDir } = require('../lib/recorder/output-folder.js');
const { formatSummary } = require('../lib/recorder/summary.js');
const { record, failureAdvice } = require('../lib/recorder/record.js');
const { endAllWriterThreads } = require('../lib/recorder/writer-thread.js');
const mp4 = require('../lib/recorder/mp4.js');
const transcription = require('../lib/recorder/transcribe.js');
const { transcriberPath } = require('../lib/transcriber-path.js');

function firstLine(error) {
  return String(error.message).split('\n')[0];
}

function loadInput(pkg) {
  try {
    return { input: pkg.input, note: null };
  } catch (error) {
    const note =
      error.code === 'MODULE_NOT_FOUND'
        ? `the input addon isn't built (${firstLine(error)})`
        : `the input addon couldn't be loaded (${firstLine(error)})`;
    return { input: null, note };
  }
}

let stoppedAtOnce = false;

// Ctrl-C (or SIGTERM) aborts the step under way (`what` says which); a second one ends the
// process at once: the writer threads finish the write in progress and stop, nothing more is
// written or printed, and the process ends as soon as the stopped sessions have let go (the
// timer bounds that).
function interruptible(what) {
  const interrupt = new AbortController();
  const onSignal = () => {
    if (stoppedAtOnce) return;
    if (interrupt.signal.aborted) {
      stoppedAtOnce = true;
      process.exitCode = 130;
      process.stderr.write('\ntessorin-record: stopped at once; the files hold what was written so far\n');
      endAllWriterThreads();
      setTimeout(() => process.exit(130), 3000).unref();
      return;
    }
    process.stderr.write(`\ntessorin-record: stopping ${what} (Ctrl-C again to quit at once)\n`);
    interrupt.abort();
  };
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  return {
    signal: interrupt.signal,
    done() {
      process.off('SIGINT', onSignal);
      process.off('SIGTERM', onSignal);
    },
  };
}

async function main() {
  let options;
  try {
    options = parseCommandLine(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`tessorin-record: ${error.message}\n\n${USAGE}`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return 0;
  }
  const base = invocationFolder();
  const outDir = resolveOutDir(options.out, { base });
  const ffmpeg = mp4.findFfmpeg({ explicit: options.ffmpeg, base });
  if (options.ffmpeg !== null && ffmpeg.missing) {
    process.stderr.write(`tessorin-record: --ffmpeg: ${ffmpeg.missing}\n`);
    return 2;
  }

  chooseBackends(process.env, process.platform, options.mock);
  const pkg = require('../index.js');
  let capture;
  try {
    capture = pkg.capture;
  } catch (error) {
    process.stderr.write(
      `tessorin-record: the capture addon couldn't be loaded; run npm run build (${firstLine(error)})\n`,
    );
    return 1;
  }
  const { input, note: inputNote } = loadInput(pkg);
  if (input === null) process.stderr.write(`tessorin-record: ${inputNote}; recording without input\n`);
  // Said now so that the recording can be stopped; it still goes ahead and is kept either way.
  const obstacle =
    options.model === null
      ? null
      : transcription.transcriptionObstacle({ program: transcriberPath, modelPath: options.model });
  if (obstacle !== null) process.stderr.write(`tessorin-record: ${obstacle}; the recording won't be transcribed\n`);

  const encoding = ffmpeg.missing ? null : { program: ffmpeg.program, requested: options.encoder };
  if (encoding === null && options.encoder !== null) {
    process.stderr.write(`tessorin-record: --encoder: ${ffmpeg.missing}\n`);
    return 2;
  }
  const recordingInterrupt = interruptible('the recording');
  const { report, failure } = await record({
    capture,
    input,
    inputNote,
    outDir,
    seconds: options.seconds,
    fps: FPS,
    encoding,
    raw: options.raw,
    wav: options.model !== null,
    interrupt: recordingInterrupt.signal,
    progressStream: process.stderr,
  });
  recordingInterrupt.done();
  if (stoppedAtOnce) return 130;

  if (report !== null) {
    process.stdout.write(`${formatSummary(report)}\n`);
    if (encoding === null && report.files?.video != null) {
      process.stdout.write(`  mp4: none (${ffmpeg.missing}: ${mp4.FFMPEG_HINT}); the raw files are kept\n`);
    }
  }
  if (failure !== null) {
    process.stderr.write(`tessorin-record: ${failure.message}\n`);
    const advice = failureAdvice(failure, capture.backend());
    if (advice !== null) process.stderr.write(`tessorin-record: ${advice}\n`);
    if (report !== null && !report.removedFolder)
      process.stderr.write(`tessorin-record: the files written so far are kept in ${outDir}\n`);
    return 1;
  }
  if (options.model === null) {
    process.stdout.write(`${transcription.TRANSCRIBE_HINT}\n`);
    return 0;
  }
  return transcribeRecording(report, options.model);
}

async function transcribeRecording(report, modelPath) {
  const { files } = report;
  if (files?.audio == null) {
    process.stderr.write('tessorin-record: there is no audio to transcribe\n');
    return 1;
  }
  const interrupt = interruptible('the transcription');
  try {
    const transcript = await transcription.transcribe({
      program: transcriberPath,
      modelPath,
      audioPath: files.paths.audio,
      // The transcript is named after the video that players open.
      videoPath: files.encoded !== null ? files.paths.mp4 : files.paths.video,
      progressStream: process.stderr,
      signal: interrupt.signal,
    });
    process.stdout.write(`${transcription.formatTranscript(transcript)}\n`);
    return 0;
  } catch (error) {
    if (!(error instanceof transcription.TranscribeError)) throw error;
    process.stderr.write(`tessorin-record: ${error.message}\n`);
    process.stderr.write(`tessorin-record: the recording is kept in ${report.snapshot.outDir}\n`);
    return 1;
  } finally {
    interrupt.done();
  }
}

main().then(
  (code) => {
    process.exitCode = code;
    // Sessions release their hold on the event loop once their queues drain; this only guards
    // against a hold that never ends.
    setTimeout(() => process.exit(code), 3000).unref();
  },
  (error) => {
    process.stderr.write(`tessorin-record: ${error.stack ?? error}\n`);
    process.exit(1);
  },
);

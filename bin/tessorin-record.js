#!/usr/bin/env node
'use strict';
// tessorin-record: records a few seconds of screen, system audio and input into a folder.
// Ctrl-C stops the recording early and still finishes the files; a second Ctrl-C quits at once.
// With --transcribe MODEL the audio is transcribed afterwards (Ctrl-C then stops just that).
const { USAGE, UsageError, parseCommandLine, chooseBackends } = require('../lib/recorder/options.js');
const { formatSummary } = require('../lib/recorder/summary.js');
const { record } = require('../lib/recorder/record.js');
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

  const interrupt = new AbortController();
  const onSignal = () => {
    if (interrupt.signal.aborted) process.exit(130);
    interrupt.abort();
  };
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);

  const { report, failure } = await record({
    capture,
    input,
    inputNote,
    outDir: options.outDir,
    seconds: options.seconds,
    interrupt: interrupt.signal,
    progressStream: process.stderr,
  });

  process.off('SIGINT', onSignal);
  process.off('SIGTERM', onSignal);
  if (report !== null) {
    const hint = options.model === null ? `\n${transcription.TRANSCRIBE_HINT}` : '';
    process.stdout.write(`${formatSummary(report)}${hint}\n`);
  }
  if (failure === null) return options.model === null ? 0 : transcribeRecording(report, options.model);
  process.stderr.write(`tessorin-record: ${failure.message}\n`);
  if (capture.backend() !== 'mock')
    process.stderr.write('tessorin-record: --mock records from the mock backends instead\n');
  if (report !== null) process.stderr.write(`tessorin-record: partial files are kept in ${report.snapshot.outDir}\n`);
  return 1;
}

async function transcribeRecording(report, modelPath) {
  const interrupt = new AbortController();
  const onSignal = () => interrupt.abort();
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  try {
    const transcript = await transcription.transcribe({
      program: transcriberPath,
      modelPath,
      audioPath: report.snapshot.paths.audio,
      videoPath: report.snapshot.paths.video,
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
    process.off('SIGINT', onSignal);
    process.off('SIGTERM', onSignal);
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

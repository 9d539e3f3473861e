'use strict';
// One recording: starts the screen, system-audio and input sessions, feeds what they deliver
// into a Recording, shows progress, and stops everything when the time is up, on an interrupt
// or at the first failure. Files are always closed, so whatever was written is kept.
const { Recording } = require('./recording.js');
const { ProgressLine } = require('./progress.js');
const { formatProgress } = require('./summary.js');

const FPS = 30;
const THUMBNAIL_MAX_WIDTH = 640;
const INPUT_OPTIONS = { hz: 60, keys: true };
// Deliveries that the sessions queued before they stopped still arrive; this is how long we
// keep taking them before the files are closed.
const DRAIN_MS = 100;

function errorRecordText(what, { code, message }) {
  return `${what}: [${code}] ${message}`;
}

async function pickSource(capture) {
  if (capture.backend() === 'mock') return 'mock-display-1';
  const displays = (await capture.listSources()).filter((source) => source.kind === 'display');
  const main = displays.find((source) => source.primary) ?? displays[0];
  if (main === undefined) throw new Error('there is no display to record');
  return main.id;
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Returns { report, failure }: report is null when nothing was recorded at all, failure the
// first error (or null).
async function record({ capture, input, inputNote, outDir, seconds, interrupt, progressStream }) {
  let failure = null;
  let source;
  try {
    source = await pickSource(capture);
  } catch (error) {
    return { report: null, failure: new Error(`could not find a display to record: ${error.message}`) };
  }

  let recording;
  try {
    recording = new Recording(outDir, { fps: FPS, withInput: input !== null });
  } catch (error) {
    return { report: null, failure: new Error(`could not create the output files: ${error.message}`) };
  }

  let finish;
  const finished = new Promise((resolve) => {
    finish = resolve;
  });
  const fail = (error) => {
    failure ??= error;
    finish();
  };
  let accepting = true;
  // Callback exceptions would be swallowed or reported out of context by the addons; route
  // them to fail() instead.
  const guard = (handle) => (value) => {
    if (!accepting) return;
    try {
      handle(value);
    } catch (error) {
      fail(error);
    }
  };

  const sessions = [];
  const progress = new ProgressLine(progressStream);
  let timer = null;
  let ticker = null;
  let startedUs = 0;
  const elapsedSeconds = () => (startedUs === 0 ? 0 : (capture.nowUs() - startedUs) / 1e6);
  const onInterrupt = () => finish();

  // A sync throw (no worker thread) counts like a rejection.
  const thumbnail = new Promise((resolve) => resolve(capture.thumbnail(source, THUMBNAIL_MAX_WIDTH, 0))).then(
    (picture) => {
      try {
        recording.writeThumbnail(picture);
      } catch (error) {
        fail(new Error(`could not write the thumbnail: ${error.message}`));
      }
    },
    (error) => fail(new Error(`could not make the thumbnail: ${error.message}`)),
  );

  try {
    const onFrame = guard((frame) => recording.addFrame(frame));
    const onScreenError = guard((error) => fail(new Error(errorRecordText('screen capture', error))));
    sessions.push({
      addon: capture,
      id: capture.startScreen(source, { fps: FPS, format: 'nv12' }, onFrame, onScreenError),
    });
    const onAudio = guard((chunk) => recording.addAudio(chunk));
    const onAudioError = guard((error) => fail(new Error(errorRecordText('system audio', error))));
    sessions.push({ addon: capture, id: capture.startSystemAudio(onAudio, onAudioError) });
  } catch (error) {
    fail(new Error(`could not start recording: ${error.message}`));
  }

  if (failure === null && input !== null) {
    try {
      const onEvents = guard((events) => recording.addInputEvents(events));
      const onInputError = guard((error) => fail(new Error(errorRecordText('input', error))));
      sessions.push({ addon: input, id: input.start(INPUT_OPTIONS, onEvents, onInputError) });
    } catch (error) {
      inputNote = `input didn't start: ${error.message}`;
      recording.dropInput();
      progressStream.write(`tessorin-record: ${inputNote}; recording without input\n`);
    }
  }

  if (failure === null) {
    startedUs = capture.nowUs();
    timer = setTimeout(finish, seconds * 1000);
    ticker = setInterval(
      () => progress.show(formatProgress(recording.snapshot(), elapsedSeconds(), seconds)),
      progress.intervalMs,
    );
    interrupt?.addEventListener('abort', onInterrupt, { once: true });
    if (interrupt?.aborted) finish();
  }

  await finished;
  const recordedSeconds = elapsedSeconds();
  clearTimeout(timer);
  clearInterval(ticker);
  interrupt?.removeEventListener('abort', onInterrupt);
  for (const { addon, id } of sessions) {
    try {
      addon.stop(id);
    } catch (error) {
      fail(new Error(`could not stop session ${id}: ${error.message}`));
    }
  }
  await thumbnail;
  await delay(DRAIN_MS);
  accepting = false;
  if (startedUs !== 0) progress.show(formatProgress(recording.snapshot(), recordedSeconds, seconds));
  progress.end();
  try {
    recording.close();
  } catch (error) {
    fail(new Error(`could not finish the files: ${error.message}`));
  }

  const report = {
    snapshot: recording.snapshot(),
    source,
    backends: { capture: capture.backend(), input: recording.input === null ? null : input.backend() },
    seconds: recordedSeconds,
    interrupted: Boolean(interrupt?.aborted),
    inputNote,
  };
  return { report, failure };
}

module.exports = { record };

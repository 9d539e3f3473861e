'use strict';
// One recording: checks the output folder and the free space, starts the screen, system-audio
// and input sessions, hands what they deliver to a Recording (written on its own thread), shows
// progress, and stops everything when the time line is full, on an interrupt or at the first
// failure. The time line runs on the addons' clock from just after the start, so `seconds` is
// what the files hold however late the machine runs the timers.
const { Recording } = require('./recording.js');
const { ProgressLine } = require('./progress.js');
const { formatProgress } = require('./summary.js');
const { prepareOutputFolder, removeIfEmpty, OutputFolderError } = require('./output-folder.js');
const { diskSpaceShortfall } = require('./disk-space.js');

const THUMBNAIL_MAX_WIDTH = 640;
const INPUT_OPTIONS = { hz: 60, keys: true };
// The sessions run this long past the end of the time line, so that what covers its last moment
// has been captured (audio comes in chunks stamped at their start).
const STOP_MARGIN_MS = 100;
// After the sessions stop, what they queued still arrives: it is taken until both streams have
// reached the end of the time line, or nothing came for QUIET_MS, but no longer than DRAIN_MAX_MS.
const QUIET_MS = 250;
const DRAIN_MAX_MS = 3000;
const DRAIN_POLL_MS = 20;

function errorRecordText(what, { code, message }) {
  return `${what}: [${code}] ${message}`;
}

function evenPixels(points, scale) {
  const pixels = Math.round(points * (scale || 1));
  return Math.max(2, pixels - (pixels % 2));
}

// The display to record, with its size in pixels.
async function pickSource(capture) {
  const displays = (await capture.listSources()).filter((source) => source.kind === 'display');
  const main =
    capture.backend() === 'mock'
      ? displays.find((source) => source.id === 'mock-display-1')
      : (displays.find((source) => source.primary) ?? displays[0]);
  if (main === undefined) throw new Error('there is no display to record');
  return { id: main.id, width: evenPixels(main.width, main.scale), height: evenPixels(main.height, main.scale) };
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Returns { report, failure }: report is null when nothing was recorded at all, failure the
// first error (or null).
async function record({ capture, input, inputNote, outDir, seconds, fps, interrupt, progressStream }) {
  let source;
  try {
    source = await pickSource(capture);
  } catch (error) {
    return { report: null, failure: new Error(`could not find a display to record: ${error.message}`) };
  }

  let folder;
  try {
    folder = prepareOutputFolder(outDir);
  } catch (error) {
    if (error instanceof OutputFolderError) return { report: null, failure: error };
    throw error;
  }
  const shortfall = diskSpaceShortfall({ dir: outDir, seconds, width: source.width, height: source.height, fps });
  if (shortfall !== null) {
    removeIfEmpty(outDir, folder);
    return { report: null, failure: new Error(`not enough disk space: ${shortfall}`) };
  }

  let failure = null;
  let finish;
  const finished = new Promise((resolve) => {
    finish = resolve;
  });
  const fail = (error) => {
    failure ??= error;
    finish();
  };
  const recording = new Recording(outDir, {
    fps,
    withInput: input !== null,
    onFailure: ({ message }) => fail(new Error(message)),
  });

  let accepting = true;
  let lastDelivery = Date.now();
  // Callback exceptions would be swallowed or reported out of context by the addons; route
  // them to fail() instead.
  const guard = (handle) => (value) => {
    if (!accepting) return;
    lastDelivery = Date.now();
    try {
      handle(value);
    } catch (error) {
      fail(error);
    }
  };

  const sessions = [];
  const progress = new ProgressLine(progressStream);
  let ticker = null;
  let timer = null;
  let started = false;
  let originUs = 0;
  let endUs = 0;
  const timelineSeconds = () => (originUs === 0 ? 0 : Math.min(capture.nowUs(), endUs) - originUs) / 1e6;
  const onInterrupt = () => finish();

  // A sync throw (no worker thread) counts like a rejection.
  const thumbnail = new Promise((resolve) => resolve(capture.thumbnail(source.id, THUMBNAIL_MAX_WIDTH, 0))).then(
    (picture) => {
      if (accepting && started) recording.writeThumbnail(picture);
    },
    (error) => fail(new Error(`could not make the thumbnail: ${error.message}`)),
  );

  try {
    const onFrame = guard((frame) => recording.addFrame(frame));
    const onScreenError = guard((error) => fail(new Error(errorRecordText('screen capture', error))));
    sessions.push({
      addon: capture,
      id: capture.startScreen(source.id, { fps, format: 'nv12' }, onFrame, onScreenError),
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

  // The time line starts now; every delivery callback runs after this.
  started = failure === null;
  originUs = capture.nowUs();
  endUs = originUs + seconds * 1e6;
  recording.begin(originUs, endUs);
  if (failure === null) {
    // Timers may fire early or late against the capture clock; the clock decides.
    const stopWhenFull = () => {
      const leftMs = (endUs - capture.nowUs()) / 1000 + STOP_MARGIN_MS;
      if (leftMs <= 0) finish();
      else timer = setTimeout(stopWhenFull, leftMs);
    };
    stopWhenFull();
    ticker = setInterval(
      () => progress.show(formatProgress(recording.snapshot(), timelineSeconds(), seconds)),
      progress.intervalMs,
    );
    interrupt?.addEventListener('abort', onInterrupt, { once: true });
    if (interrupt?.aborted) finish();
  }

  await finished;
  // An interrupt or a failure ends the time line where it stands.
  endUs = Math.min(endUs, capture.nowUs());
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
  const drainStarted = Date.now();
  const covered = (span, lastStepUs) => span.count > 0 && span.last >= endUs - lastStepUs;
  for (;;) {
    const s = recording.snapshot();
    const streamsDone = covered(s.video.span, 1e6 / fps) && covered(s.audio.span, 20_000);
    const quiet = Date.now() - lastDelivery >= QUIET_MS;
    if (streamsDone || quiet || Date.now() - drainStarted >= DRAIN_MAX_MS || sessions.length === 0) break;
    await delay(DRAIN_POLL_MS);
  }
  accepting = false;
  const recordedSeconds = (endUs - originUs) / 1e6;
  progress.show(formatProgress(recording.snapshot(), recordedSeconds, seconds));
  progress.end();
  let files;
  try {
    files = await recording.close(endUs);
  } catch (error) {
    fail(new Error(`could not finish the files: ${error.message}`));
    files = null;
  }
  const removedFolder = removeIfEmpty(outDir, folder);
  // A start that failed recorded nothing to report on.
  if (!started) return { report: null, failure };

  const report = {
    snapshot: recording.snapshot(),
    files,
    removedFolder,
    source: source.id,
    backends: { capture: capture.backend(), input: recording.withInput ? input.backend() : null },
    seconds: recordedSeconds,
    requestedSeconds: seconds,
    interrupted: Boolean(interrupt?.aborted),
    inputNote,
  };
  return { report, failure };
}

module.exports = { record };

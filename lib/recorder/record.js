'use strict';
// One recording, in five steps: prepare (the display, the output folder, the encoder and the
// free space), start (the screen, system-audio and input sessions, handing what they deliver to
// a Recording written on its own thread), run (progress, until the time line is full, an
// interrupt or the first failure), drain (stop the sessions and take what they still deliver)
// and close (finish the files and report). The time line runs on the addons' clock from just
// after the start, so `seconds` is what the files hold however late the machine runs the timers.
const { Recording } = require('./recording.js');
const { ProgressLine } = require('./progress.js');
const { formatProgress } = require('./summary.js');
const { prepareOutputFolder, removeIfEmpty, OutputFolderError } = require('./output-folder.js');
const { diskSpaceShortfall } = require('./disk-space.js');
const { mainDisplay } = require('./backends.js');
const { chooseEncoder } = require('./mp4.js');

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

// A failure of a capture session (as against one of the files); `--mock` may get round it.
class SessionFailure extends Error {}

function errorRecordText(what, { code, message }) {
  return `${what}: [${code}] ${message}`;
}

function evenPixels(points, scale) {
  const pixels = Math.round(points * (scale || 1));
  return Math.max(2, pixels - (pixels % 2));
}

// The display to record, with its size in pixels.
async function pickSource(capture) {
  const main = mainDisplay(await capture.listSources(), capture.backend());
  if (main === undefined) throw new Error('there is no display to record');
  return { id: main.id, width: evenPixels(main.width, main.scale), height: evenPixels(main.height, main.scale) };
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

class RecordingRun {
  // `encoding` is { program, requested } to encode recording.mp4 live with that ffmpeg (and
  // --encoder, or null), or null; `raw` asks for video.y4m and audio.wav as well, `wav` for
  // audio.wav alone (the transcriber reads it).
  constructor({ capture, input, inputNote, outDir, seconds, fps, encoding, raw, wav, interrupt, progressStream }) {
    Object.assign(this, { capture, input, inputNote, outDir, seconds, fps, encoding, interrupt, progressStream });
    this.outputs = { raw: raw || encoding === null, wav: raw || wav || encoding === null, encoder: null };
    this.failure = null;
    this.finished = new Promise((resolve) => {
      this.finish = resolve;
    });
    this.accepting = true;
    this.started = false;
    this.lastDelivery = Date.now();
    this.sessions = [];
    this.progress = new ProgressLine(progressStream);
    this.originUs = 0;
    this.endUs = 0;
    this.onInterrupt = () => this.finish();
  }

  fail(error) {
    this.failure ??= error;
    this.finish();
  }

  // A line of its own, below the progress line.
  say(text) {
    this.progress.end();
    this.progressStream.write(`tessorin-record: ${text}\n`);
  }

  // The display, the output folder, the encoder and the free space. False when the recording
  // cannot go ahead (this.failure says why).
  async prepare() {
    try {
      this.source = await pickSource(this.capture);
    } catch (error) {
      this.failure = new Error(`could not find a display to record: ${error.message}`);
      return false;
    }
    try {
      this.folder = prepareOutputFolder(this.outDir);
    } catch (error) {
      if (!(error instanceof OutputFolderError)) throw error;
      this.failure = error;
      return false;
    }
    const { width, height } = this.source;
    const { fps, seconds, outputs } = this;
    if (this.encoding !== null) {
      const { program, requested } = this.encoding;
      const chosen = chooseEncoder({ program, requested, width, height, fps });
      if (chosen.note !== null) this.say(chosen.note);
      outputs.encoder = { program, encoder: chosen.encoder, renderNode: chosen.renderNode };
    }
    const shortfall = diskSpaceShortfall({ dir: this.outDir, seconds, width, height, fps, outputs });
    if (shortfall !== null) {
      removeIfEmpty(this.outDir, this.folder);
      this.failure = new Error(`not enough disk space: ${shortfall}`);
      return false;
    }
    return true;
  }

  // Callback exceptions would be swallowed or reported out of context by the addons; route
  // them to fail() instead.
  guard(handle) {
    return (value) => {
      if (!this.accepting) return;
      this.lastDelivery = Date.now();
      try {
        handle(value);
      } catch (error) {
        this.fail(error);
      }
    };
  }

  sessionError(what) {
    return this.guard((error) => this.fail(new SessionFailure(errorRecordText(what, error))));
  }

  // The sessions and the thumbnail; the time line starts once they run.
  start() {
    const { capture, input } = this;
    this.recording = new Recording(this.outDir, {
      fps: this.fps,
      withInput: input !== null,
      outputs: this.outputs,
      onFailure: ({ message, code }) => this.fail(Object.assign(new Error(message), { code })),
      onEncoderStopped: (why) =>
        this.say(`${why}; the recording goes on in video.y4m and audio.wav from here, recording.mp4 keeps what came before`),
    });
    const recording = this.recording;
    // A sync throw (no worker thread) counts like a rejection.
    this.thumbnail = new Promise((resolve) => resolve(capture.thumbnail(this.source.id, THUMBNAIL_MAX_WIDTH, 0))).then(
      (picture) => {
        if (this.accepting && this.started) recording.writeThumbnail(picture);
      },
      (error) => {
        // On Wayland the screen is picked in the portal's dialog once the recording starts, so
        // there is nothing to take a thumbnail of: the recording goes on without one.
        if (error.reason === 'NOT_AVAILABLE' && capture.backend() === 'pipewire') this.say(`no thumbnail: ${error.message}`);
        else this.fail(new Error(`could not make the thumbnail: ${error.message}`));
      },
    );
    try {
      const onFrame = this.guard((frame) => recording.addFrame(frame));
      const id = capture.startScreen(this.source.id, { fps: this.fps, format: 'nv12' }, onFrame, this.sessionError('screen capture'));
      this.sessions.push({ addon: capture, id });
      const onAudio = this.guard((chunk) => recording.addAudio(chunk));
      this.sessions.push({ addon: capture, id: capture.startSystemAudio(onAudio, this.sessionError('system audio')) });
    } catch (error) {
      this.fail(new SessionFailure(`could not start recording: ${error.message}`));
    }
    if (this.failure === null && input !== null) {
      try {
        const onEvents = this.guard((events) => recording.addInputEvents(events));
        this.sessions.push({ addon: input, id: input.start(INPUT_OPTIONS, onEvents, this.sessionError('input')) });
      } catch (error) {
        this.inputNote = `input didn't start: ${error.message}`;
        recording.dropInput();
        this.say(`${this.inputNote}; recording without input`);
      }
    }
    // The time line starts now; every delivery callback runs after this.
    this.started = this.failure === null;
    this.originUs = capture.nowUs();
    this.endUs = this.originUs + this.seconds * 1e6;
    recording.begin(this.originUs, this.endUs);
  }

  timelineSeconds() {
    return this.originUs === 0 ? 0 : (Math.min(this.capture.nowUs(), this.endUs) - this.originUs) / 1e6;
  }

  showProgress(seconds) {
    this.progress.show(formatProgress(this.recording.snapshot(), seconds, this.seconds));
  }

  // Until the time line is full, an interrupt or the first failure.
  async run() {
    let timer = null;
    let ticker = null;
    if (this.failure === null) {
      // Timers may fire early or late against the capture clock; the clock decides.
      const stopWhenFull = () => {
        const leftMs = (this.endUs - this.capture.nowUs()) / 1000 + STOP_MARGIN_MS;
        if (leftMs <= 0) this.finish();
        else timer = setTimeout(stopWhenFull, leftMs);
      };
      stopWhenFull();
      ticker = setInterval(() => this.showProgress(this.timelineSeconds()), this.progress.intervalMs);
      this.interrupt?.addEventListener('abort', this.onInterrupt, { once: true });
      if (this.interrupt?.aborted) this.finish();
    }
    await this.finished;
    // An interrupt or a failure ends the time line where it stands.
    this.endUs = Math.min(this.endUs, this.capture.nowUs());
    this.recording.setEnd(this.endUs);
    clearTimeout(timer);
    clearInterval(ticker);
    this.interrupt?.removeEventListener('abort', this.onInterrupt);
  }

  // Stops the sessions and takes what they still deliver.
  async drain() {
    for (const { addon, id } of this.sessions) {
      try {
        addon.stop(id);
      } catch (error) {
        this.fail(new Error(`could not stop session ${id}: ${error.message}`));
      }
    }
    await this.thumbnail;
    const drainStarted = Date.now();
    const covered = (span, lastStepUs) => span.count > 0 && span.last >= this.endUs - lastStepUs;
    for (;;) {
      const s = this.recording.snapshot();
      const streamsDone = covered(s.video.span, 1e6 / this.fps) && covered(s.audio.span, 20_000);
      const quiet = Date.now() - this.lastDelivery >= QUIET_MS;
      if (streamsDone || quiet || Date.now() - drainStarted >= DRAIN_MAX_MS || this.sessions.length === 0) break;
      await delay(DRAIN_POLL_MS);
    }
    this.accepting = false;
  }

  // Finishes the files; returns the report, or null when nothing was recorded at all.
  async close() {
    const recordedSeconds = (this.endUs - this.originUs) / 1e6;
    this.showProgress(recordedSeconds);
    this.progress.end();
    let files;
    try {
      files = await this.recording.close(this.endUs);
    } catch (error) {
      this.fail(new Error(`could not finish the files: ${error.message}`));
      files = null;
    }
    const removedFolder = removeIfEmpty(this.outDir, this.folder);
    // A start that failed recorded nothing to report on.
    if (!this.started) return null;
    return {
      snapshot: this.recording.snapshot(),
      files,
      removedFolder,
      source: this.source.id,
      backends: { capture: this.capture.backend(), input: this.recording.withInput ? this.input.backend() : null },
      seconds: recordedSeconds,
      requestedSeconds: this.seconds,
      interrupted: Boolean(this.interrupt?.aborted),
      inputNote: this.inputNote,
    };
  }
}

// What to do about a failure, said after it (or null): a full disk wants space, a capture
// session that failed on a real backend may be got round with the mocks.
function failureAdvice(failure, backend) {
  if (failure.code === 'ENOSPC') return 'free some space on that disk, or record to another one with --out';
  if (failure instanceof SessionFailure && backend !== 'mock') return '--mock records from the mock backends instead';
  return null;
}

// Returns { report, failure }: report is null when nothing was recorded at all, failure the
// first error (or null). A SessionFailure is a capture session's.
async function record(options) {
  const run = new RecordingRun(options);
  if (!(await run.prepare())) return { report: null, failure: run.failure };
  run.start();
  await run.run();
  await run.drain();
  const report = await run.close();
  return { report, failure: run.failure };
}

module.exports = { record, failureAdvice, SessionFailure };

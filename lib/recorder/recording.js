'use strict';
// One recording as the JavaScript thread sees it: counts what arrives and hands it to the writer
// thread, which places it on the time line and writes the files. Knows nothing about the addons:
// it is handed frames, audio chunks, input events and the thumbnail.
const { FileWriterThread } = require('./writer-thread.js');
const { filePaths } = require('./recording-files.js');
const { SequenceCounter, TimeSpan, KindCounter } = require('./stats.js');

const ENCODER_RATE_WINDOW_MS = 3000;

class Recording {
  // `outputs` as FileWriterThread takes them; `onEncoderStopped(why)` when ffmpeg ends early.
  constructor(outDir, { fps, withInput, outputs, onFailure, onEncoderStopped = () => {} }) {
    this.outDir = outDir;
    this.fps = fps;
    this.paths = filePaths(outDir);
    this.encoderName = outputs?.encoder?.encoder ?? null;
    this.encodedAt = []; // ffmpeg's count of encoded frames, over the last few seconds
    this.writer = new FileWriterThread(outDir, {
      fps,
      outputs,
      onFailure,
      onEncoded: (frames) => this.encodedAt.push({ ms: Date.now(), frames }),
      onEncoderStopped,
    });
    this.withInput = withInput;
    this.frames = new SequenceCounter();
    this.frameTimes = new TimeSpan();
    this.audioTimes = new TimeSpan();
    this.inputTimes = new TimeSpan();
    this.inputKinds = new KindCounter();
    this.audioFrames = 0;
    this.sampleRate = 0;
    this.channels = 0;
    this.audioChunks = 0;
    // Turned away because the disk or the encoder could not keep up.
    this.turnedAway = { frames: 0, audioFrames: 0 };
  }

  begin(originUs, endUs) {
    this.writer.begin(originUs, endUs);
  }

  addFrame(frame) {
    this.frames.add(frame.sequence);
    this.frameTimes.add(frame.timestampUs);
    if (!this.writer.frame(frame)) this.turnedAway.frames += 1;
  }

  addAudio(chunk) {
    this.audioChunks += 1;
    this.audioFrames += chunk.frames;
    this.sampleRate = chunk.sampleRate;
    this.channels = chunk.channels;
    this.audioTimes.add(chunk.timestampUs);
    if (!this.writer.audio(chunk)) this.turnedAway.audioFrames += chunk.frames;
  }

  addInputEvents(events) {
    if (!this.withInput || events.length === 0) return;
    this.writer.inputLines(events.map((event) => `${JSON.stringify(event)}\n`).join(''));
    for (const event of events) {
      this.inputKinds.add(event.kind);
      this.inputTimes.add(event.timestampUs);
    }
  }

  // For when input turns out not to be available after all.
  dropInput() {
    this.withInput = false;
  }

  writeThumbnail(picture) {
    this.writer.thumbnail(picture);
  }

  // Nothing past endUs is written from now on.
  setEnd(endUs) {
    this.writer.setEnd(endUs);
  }

  // Ends the time line at endUs and closes the files; resolves to the files' report.
  close(endUs) {
    return this.writer.close(endUs);
  }

  // Frames encoded in all, and a second over the last few seconds.
  encoderRate() {
    const recent = this.encodedAt;
    while (recent.length > 2 && recent[0].ms < Date.now() - ENCODER_RATE_WINDOW_MS) recent.shift();
    const first = recent[0];
    const last = recent.at(-1);
    const frames = last?.frames ?? 0;
    const fps = recent.length < 2 || last.ms === first.ms ? 0 : ((last.frames - first.frames) * 1000) / (last.ms - first.ms);
    return { frames, fps };
  }

  // Plain numbers for the progress line and the summary: what arrived.
  snapshot() {
    return {
      outDir: this.outDir,
      paths: this.paths,
      video: {
        fps: this.fps,
        received: this.frames.received,
        lost: this.frames.lost,
        span: this.frameTimes,
      },
      audio: {
        channels: this.channels,
        sampleRate: this.sampleRate,
        chunks: this.audioChunks,
        seconds: this.sampleRate === 0 ? 0 : this.audioFrames / this.sampleRate,
        span: this.audioTimes,
      },
      encoder: this.encoderName === null ? null : { name: this.encoderName, ...this.encoderRate() },
      input: this.withInput
        ? { events: this.inputKinds.total, kinds: this.inputKinds.counts, span: this.inputTimes }
        : null,
      turnedAway: {
        frames: this.turnedAway.frames,
        audioSeconds: this.sampleRate === 0 ? 0 : this.turnedAway.audioFrames / this.sampleRate,
      },
    };
  }
}

module.exports = { Recording };

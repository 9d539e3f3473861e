'use strict';
// The files of one recording, written as the deliveries come: the video and the audio placed on
// the recording's time line (timeline.js), the input events as JSON lines, the thumbnail as PNG.
// Video and audio go to the live encoder (live-encoder.js) when there is one, to the raw files
// (video.y4m, audio.wav) when asked for or when there is no encoder, or to both; the WAV alone
// also serves the transcriber. If the encoder ends early, the raw files take over from that
// moment on the time line.
// Runs on the writer thread (writer-worker.js); it knows nothing about the addons or threads, so
// it can be driven directly, with a file system that fails on cue.
//
// A file is created with its first data, so a recording that never got any leaves none behind.
// After the first failed write nothing more is written: every file is already cut back to its
// last whole frame, sample or line, with a header that says so.
const fs = require('node:fs');
const path = require('node:path');
const { Y4mWriter } = require('./y4m.js');
const { WavWriter } = require('./wav.js');
const { bgraToRgba, encodePng } = require('./png.js');
const { TextAppender } = require('./text-appender.js');
const { VideoTimeline, AudioTimeline } = require('./timeline.js');
const { FilesTaken } = require('./file-lock.js');
const { MP4_NAME, AUDIO_RATE, AUDIO_CHANNELS } = require('./mp4.js');

const FILE_NAMES = {
  video: 'video.y4m',
  audio: 'audio.wav',
  thumbnail: 'thumbnail.png',
  input: 'input.jsonl',
  mp4: MP4_NAME,
};

const BYTES_PER_SAMPLE = 4;
// With an encoder, a stream that has nothing newer than this behind the other is filled up to
// there (repeats, silence), so that ffmpeg is never kept waiting for one input.
const KEEP_UP_US = 2_000_000;

function filePaths(outDir) {
  return Object.fromEntries(Object.entries(FILE_NAMES).map(([key, name]) => [key, path.join(outDir, name)]));
}

class RecordingFiles {
  // `raw` writes video.y4m and audio.wav, `wav` audio.wav alone; `encoder` is the live encoder
  // (or null). `rf64AfterBytes` moves the WAV's switch to RF64 (tests); `io` is the file system.
  // `checkpoint` runs between the writes of a long fill (repeated frames, silence), where the
  // files are whole; it may throw FilesTaken to end all writing there.
  constructor(outDir, { fps, io = fs, rf64AfterBytes, checkpoint = () => {}, raw = true, wav = raw, encoder = null } = {}) {
    this.io = io;
    this.checkpoint = checkpoint;
    this.fps = fps;
    this.paths = filePaths(outDir);
    this.video = new Y4mWriter(this.paths.video, fps, { io });
    this.audio = new WavWriter(this.paths.audio, { io, rf64AfterBytes });
    this.input = new TextAppender(this.paths.input, io);
    this.encoder = encoder;
    this.videoOuts = [...(raw ? [this.video] : []), ...(encoder ? [encoder.video] : [])];
    this.audioOuts = [...(wav ? [this.audio] : []), ...(encoder ? [encoder.audio] : [])];
    this.videoLine = null;
    this.audioLine = null;
    this.latestUs = -Infinity;
    this.picture = null;
    this.audioFormat = null;
    this.rawFrom = null; // where on the time line the raw files took over from the encoder
    this.thumbnail = null;
    this.failure = null;
    this.closed = false;
  }

  // Fixes the time line; every delivery comes after this.
  begin({ originUs, endUs }) {
    this.videoLine = new VideoTimeline({ originUs, endUs, fps: this.fps });
    this.audioLine = new AudioTimeline({ originUs, endUs });
  }

  // Runs one write; the first failure stops all writing and is kept for the report.
  attempt(what, write) {
    if (this.failure !== null || this.closed) return;
    try {
      write();
    } catch (error) {
      if (error instanceof FilesTaken) throw error;
      this.failure = {
        file: what,
        code: error.code ?? null,
        message: `could not write ${path.basename(this.paths[what])}: ${error.message}`,
      };
    }
  }

  frame(frame) {
    this.attempt('video', () => {
      this.takeOverFromEncoder();
      const { keep, previous, current } = this.videoLine.place(frame.timestampUs);
      if (keep) {
        this.repeatPicture(previous);
        this.picture = frame;
        for (const out of this.videoOuts) out.setPicture(frame);
        this.repeatPicture(current);
      }
      this.keepUp(frame.timestampUs);
    });
  }

  audioChunk({ data, channels, sampleRate, frames, timestampUs }) {
    this.attempt('audio', () => {
      this.takeOverFromEncoder();
      this.audioFormat ??= { channels, sampleRate };
      for (const out of this.audioOuts) out.useFormat(channels, sampleRate);
      const { silence, skip, take } = this.audioLine.place(timestampUs, frames, sampleRate);
      const block = channels * BYTES_PER_SAMPLE;
      this.silence(silence);
      const samples = Buffer.from(data.buffer, data.byteOffset + skip * block, take * block);
      for (const out of this.audioOuts) out.appendSamples(samples);
      this.keepUp(timestampUs);
    });
  }

  // With an encoder, fills the stream that lags the latest delivery by more than KEEP_UP_US.
  keepUp(timestampUs) {
    this.latestUs = Math.max(this.latestUs, timestampUs);
    const behindUs = this.latestUs - KEEP_UP_US;
    if (this.encoder === null || behindUs <= this.videoLine.originUs) return;
    this.repeatPicture(this.videoLine.fillTo(behindUs));
    // Without any audio so far, the silence is in the encoder's format.
    this.audioFormat ??= { channels: AUDIO_CHANNELS, sampleRate: AUDIO_RATE };
    this.silence(this.audioLine.fillTo(behindUs, this.audioFormat.sampleRate));
  }

  // Where on the time line an output's first frame and sample lie.
  startOf(out) {
    const raw = out === this.video || out === this.audio;
    return raw && this.rawFrom !== null ? this.rawFrom : { slot: 0, sample: 0 };
  }

  // Once the encoder has ended early, the raw files go on from where the time line stands.
  takeOverFromEncoder() {
    if (this.encoder === null || this.encoder.stopped === null || this.rawFrom !== null) return;
    // A raw file written from the start (--raw, the WAV for the transcriber) just goes on.
    const videoBefore = this.videoOuts.includes(this.video);
    const audioBefore = this.audioOuts.includes(this.audio);
    // The new files start at one moment: the earlier of where video and audio stand, the other
    // filled from there with what it last had (the picture) or silence.
    const rate = this.audioLine.sampleRate;
    let slot = this.videoLine.written;
    if (rate !== 0) slot = Math.min(slot, Math.floor((this.audioLine.written * this.fps) / rate));
    const sample = Math.round((slot * rate) / this.fps);
    this.rawFrom = {
      slot: videoBefore ? 0 : slot,
      sample: audioBefore ? 0 : sample,
      seconds: slot / this.fps,
      why: this.encoder.stopped,
    };
    this.videoOuts = [this.video];
    this.audioOuts = [this.audio];
    if (this.picture !== null && !videoBefore) {
      this.video.setPicture(this.picture);
      this.video.writePicture(this.videoLine.written - slot);
    }
    if (rate !== 0 && !audioBefore) {
      this.audio.useFormat(this.audioFormat.channels, this.audioFormat.sampleRate);
      this.audio.appendSilence(this.audioLine.written - sample);
    }
  }

  // The latest picture `count` times, a checkpoint after each.
  repeatPicture(count) {
    for (let i = 0; i < count; i += 1) {
      for (const out of this.videoOuts) out.writePicture(1);
      if (count > 1) this.checkpoint();
    }
  }

  // `frames` of silence, a second at a time with a checkpoint after each.
  silence(frames) {
    for (let left = frames; left > 0; ) {
      const step = Math.min(left, this.audioLine.sampleRate);
      for (const out of this.audioOuts) {
        out.useFormat(this.audioFormat.channels, this.audioFormat.sampleRate);
        out.appendSilence(step);
      }
      left -= step;
      if (left > 0) this.checkpoint();
    }
  }

  inputLines(text) {
    this.attempt('input', () => this.input.append(text));
  }

  writeThumbnail({ data, width, height, format }) {
    this.attempt('thumbnail', () => {
      if (format !== 'bgra') throw new Error(`thumbnails come as bgra, got ${format}`);
      this.io.writeFileSync(this.paths.thumbnail, encodePng(bgraToRgba(data), width, height));
      this.thumbnail = { width, height };
    });
  }

  // Moves the end of the time line earlier, as soon as it is known: nothing past it is written
  // from then on, and what was is cut from the raw files.
  setEnd({ endUs }) {
    if (this.videoLine === null) return;
    this.attempt('video', () => {
      this.takeOverFromEncoder();
      this.videoLine.setEnd(endUs);
      for (const out of this.videoOuts) out.truncateFrames(this.videoLine.total - this.startOf(out).slot);
    });
    this.attempt('audio', () => {
      this.audioLine.setEnd(endUs);
      for (const out of this.audioOuts) out.truncateFrames(this.audioLine.total - this.startOf(out).sample);
    });
  }

  // Ends the time line at `endUs` (an earlier end than the one begun with): what lies beyond is
  // cut, the rest is filled to the end, every file is closed and a file left without data is
  // removed. The encoder is finished by the caller (finishEncoder).
  close({ endUs }) {
    if (this.closed) return this.report();
    if (this.videoLine !== null) {
      this.setEnd({ endUs });
      this.attempt('video', () => this.repeatPicture(this.videoLine.remaining()));
      this.attempt('audio', () => {
        if (this.audioFormat !== null) this.silence(this.audioLine.remaining());
      });
    }
    this.closed = true;
    for (const [key, writer] of [
      ['video', this.video],
      ['audio', this.audio],
      ['input', this.input],
    ]) {
      try {
        writer.close();
      } catch (error) {
        this.failure ??= { file: key, message: `could not finish ${path.basename(this.paths[key])}: ${error.message}` };
      }
    }
    this.removeEmpty();
    return this.report();
  }

  removeEmpty() {
    const empty = {
      video: this.video.frames === 0,
      audio: this.audio.dataBytes === 0,
      input: this.input.bytes === 0,
      thumbnail: this.thumbnail === null,
    };
    for (const [key, isEmpty] of Object.entries(empty)) {
      if (isEmpty) this.io.rmSync(this.paths[key], { force: true });
    }
  }

  // What was handed to the encoder; finishProblem is filled in once ffmpeg has ended.
  encodedReport() {
    const encoder = this.encoder;
    if (encoder === null || encoder.video.frames === 0) return null;
    return {
      encoder: encoder.encoder,
      frames: encoder.video.frames,
      repeated: this.videoLine?.repeated ?? 0,
      width: encoder.width,
      height: encoder.height,
      fps: this.fps,
      seconds: encoder.video.frames / this.fps,
      audioSeconds: encoder.audio.frames / AUDIO_RATE,
      leftOut: { frames: encoder.leftOut.frames, audioSeconds: encoder.leftOut.audioFrames / AUDIO_RATE },
      finishProblem: null,
    };
  }

  report() {
    const videoSeconds = this.video.frames / this.fps;
    const audioSeconds = this.audio.dataBytes === 0 ? 0 : this.audio.frames / this.audio.sampleRate;
    return {
      paths: this.paths,
      video:
        this.video.frames === 0
          ? null
          : {
              frames: this.video.frames,
              repeated: this.videoLine?.repeated ?? 0,
              width: this.video.width,
              height: this.video.height,
              fps: this.fps,
              seconds: videoSeconds,
            },
      audio:
        this.audio.dataBytes === 0
          ? null
          : {
              frames: this.audio.frames,
              silenceSeconds: (this.audioLine?.silence ?? 0) / this.audio.sampleRate,
              channels: this.audio.channels,
              sampleRate: this.audio.sampleRate,
              seconds: audioSeconds,
              rf64: this.audio.rf64,
            },
      encoded: this.encodedReport(),
      rawFrom: this.rawFrom === null ? null : { seconds: this.rawFrom.seconds, why: this.rawFrom.why },
      input: this.input.bytes === 0 ? null : { bytes: this.input.bytes },
      thumbnail: this.thumbnail,
      failure: this.failure,
    };
  }
}

module.exports = { FILE_NAMES, filePaths, RecordingFiles };

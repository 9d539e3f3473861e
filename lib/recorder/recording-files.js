'use strict';
// The files of one recording, written as the deliveries come: the video and the audio placed on
// the recording's time line (timeline.js), the input events as JSON lines, the thumbnail as PNG.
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
const { writeAll } = require('./write-all.js');
const { VideoTimeline, AudioTimeline } = require('./timeline.js');
const { FilesTaken } = require('./file-lock.js');

const FILE_NAMES = {
  video: 'video.y4m',
  audio: 'audio.wav',
  thumbnail: 'thumbnail.png',
  input: 'input.jsonl',
};

const BYTES_PER_SAMPLE = 4;

function filePaths(outDir) {
  return Object.fromEntries(Object.entries(FILE_NAMES).map(([key, name]) => [key, path.join(outDir, name)]));
}

// Appends text to a file created on first use; a failed write is cut back to the last whole
// append.
class TextAppender {
  constructor(path, io) {
    this.path = path;
    this.io = io;
    this.fd = null;
    this.bytes = 0;
  }

  get opened() {
    return this.fd !== null;
  }

  append(text) {
    if (text.length === 0) return;
    if (this.fd === null) this.fd = this.io.openSync(this.path, 'w');
    const bytes = Buffer.from(text, 'utf8');
    try {
      writeAll(this.fd, bytes, this.bytes, this.io);
    } catch (error) {
      try {
        this.io.ftruncateSync(this.fd, this.bytes);
      } catch {
        // The first error is the one reported.
      }
      throw error;
    }
    this.bytes += bytes.length;
  }

  close() {
    if (this.fd === null) return;
    const fd = this.fd;
    this.fd = null;
    this.io.closeSync(fd);
  }
}

class RecordingFiles {
  // `rf64AfterBytes` moves the WAV's switch to RF64 (tests); `io` is the file system.
  // `checkpoint` runs between the writes of a long fill (repeated frames, silence), where the
  // files are whole; it may throw FilesTaken to end all writing there.
  constructor(outDir, { fps, io = fs, rf64AfterBytes, checkpoint = () => {} } = {}) {
    this.io = io;
    this.checkpoint = checkpoint;
    this.fps = fps;
    this.paths = filePaths(outDir);
    this.video = new Y4mWriter(this.paths.video, fps, { io });
    this.audio = new WavWriter(this.paths.audio, { io, rf64AfterBytes });
    this.input = new TextAppender(this.paths.input, io);
    this.videoLine = null;
    this.audioLine = null;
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
      this.failure = { file: what, message: `could not write ${path.basename(this.paths[what])}: ${error.message}` };
    }
  }

  frame(frame) {
    this.attempt('video', () => {
      const { keep, previous, current } = this.videoLine.place(frame.timestampUs);
      if (!keep) return;
      this.repeatPicture(previous);
      this.video.setPicture(frame);
      this.repeatPicture(current);
    });
  }

  audioChunk({ data, channels, sampleRate, frames, timestampUs }) {
    this.attempt('audio', () => {
      this.audio.useFormat(channels, sampleRate);
      const { silence, skip, take } = this.audioLine.place(timestampUs, frames, sampleRate);
      const block = channels * BYTES_PER_SAMPLE;
      this.silence(silence);
      this.audio.appendSamples(Buffer.from(data.buffer, data.byteOffset + skip * block, take * block));
    });
  }

  // The latest picture `count` times, a checkpoint after each.
  repeatPicture(count) {
    for (let i = 0; i < count; i += 1) {
      this.video.writePicture(1);
      if (count > 1) this.checkpoint();
    }
  }

  // `frames` of silence, a second at a time with a checkpoint after each.
  silence(frames) {
    for (let left = frames; left > 0; ) {
      const step = Math.min(left, this.audio.sampleRate);
      this.audio.appendSilence(step);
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

  // Ends the time line at `endUs` (an earlier end than the one begun with): what lies beyond is cut, the rest is
  // filled to the end, every file is closed and a file left without data is removed.
  close({ endUs }) {
    if (this.closed) return this.report();
    if (this.videoLine !== null) {
      this.attempt('video', () => {
        this.videoLine.setEnd(endUs);
        this.video.truncateFrames(this.videoLine.total);
        this.repeatPicture(this.videoLine.remaining());
      });
      this.attempt('audio', () => {
        this.audioLine.setEnd(endUs);
        this.audio.truncateFrames(this.audioLine.total);
        if (this.audio.opened) this.silence(this.audioLine.remaining());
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
      input: this.input.bytes === 0 ? null : { bytes: this.input.bytes },
      thumbnail: this.thumbnail,
      failure: this.failure,
    };
  }
}

module.exports = { FILE_NAMES, filePaths, RecordingFiles };

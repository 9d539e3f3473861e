'use strict';
// The output folder of one recording and everything counted while filling it. Knows nothing
// about the addons: it is handed frames, audio chunks, input events and the thumbnail.
const fs = require('node:fs');
const path = require('node:path');
const { Y4mWriter } = require('./y4m.js');
const { WavWriter } = require('./wav.js');
const { JsonLinesWriter } = require('./jsonl.js');
const { bgraToRgba, encodePng } = require('./png.js');
const { SequenceCounter, TimeSpan, KindCounter } = require('./stats.js');

const FILE_NAMES = {
  video: 'video.y4m',
  audio: 'audio.wav',
  thumbnail: 'thumbnail.png',
  input: 'input.jsonl',
};

class Recording {
  constructor(outDir, { fps, withInput }) {
    fs.mkdirSync(outDir, { recursive: true });
    this.outDir = outDir;
    this.paths = Object.fromEntries(Object.entries(FILE_NAMES).map(([key, name]) => [key, path.join(outDir, name)]));
    this.video = new Y4mWriter(this.paths.video, fps);
    this.audio = new WavWriter(this.paths.audio);
    this.input = withInput ? new JsonLinesWriter(this.paths.input) : null;
    this.frames = new SequenceCounter();
    this.frameTimes = new TimeSpan();
    this.audioTimes = new TimeSpan();
    this.inputTimes = new TimeSpan();
    this.inputKinds = new KindCounter();
    this.thumbnail = null;
  }

  addFrame(frame) {
    this.video.writeNv12Frame(frame);
    this.frames.add(frame.sequence);
    this.frameTimes.add(frame.timestampUs);
  }

  addAudio(chunk) {
    this.audio.append(chunk);
    this.audioTimes.add(chunk.timestampUs);
  }

  addInputEvents(events) {
    this.input.write(events);
    for (const event of events) {
      this.inputKinds.add(event.kind);
      this.inputTimes.add(event.timestampUs);
    }
  }

  // For when input turns out not to be available after all: no empty input.jsonl is left behind.
  dropInput() {
    this.input.close();
    fs.rmSync(this.paths.input, { force: true });
    this.input = null;
  }

  writeThumbnail({ data, width, height, format }) {
    if (format !== 'bgra') throw new Error(`thumbnails come as bgra, got ${format}`);
    fs.writeFileSync(this.paths.thumbnail, encodePng(bgraToRgba(data), width, height));
    this.thumbnail = { width, height };
  }

  // Closes every file, even when one of them fails; the first failure is thrown afterwards.
  close() {
    const failures = [];
    for (const writer of [this.video, this.audio, this.input]) {
      try {
        writer?.close();
      } catch (error) {
        failures.push(error);
      }
    }
    if (failures.length > 0) throw failures[0];
  }

  // Plain numbers for the progress line and the summary.
  snapshot() {
    return {
      outDir: this.outDir,
      paths: this.paths,
      video: {
        width: this.video.width,
        height: this.video.height,
        fps: this.video.fps,
        received: this.frames.received,
        lost: this.frames.lost,
        span: this.frameTimes,
      },
      audio: {
        channels: this.audio.channels,
        sampleRate: this.audio.sampleRate,
        chunks: this.audio.chunks,
        seconds: this.audio.frames / this.audio.sampleRate,
        span: this.audioTimes,
      },
      input:
        this.input === null
          ? null
          : { events: this.inputKinds.total, kinds: this.inputKinds.counts, span: this.inputTimes },
      thumbnail: this.thumbnail,
    };
  }
}

module.exports = { Recording };

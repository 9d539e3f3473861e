'use strict';
// ffmpeg encoding recording.mp4 while the recording runs (arguments in mp4.js), fed through two
// pipes: raw NV12 frames and float audio, already placed on the time line. Runs on the writer
// thread. Its `video` and `audio` take the same calls as the raw writers (y4m.js, wav.js), so the
// time line is written to either in the same way.
//
// The pipes are written without waiting (so that ffmpeg, which reads its inputs in turn, never
// waits for one while the other is held back); what ffmpeg has not taken yet waits in their
// buffers. A repeated picture is the same Buffer queued again, so it costs no memory. What waits
// is bounded: past BACKLOG_BYTES of video a new picture is left out (its slot repeats the one
// before), past BACKLOG_AUDIO_SECONDS audio is; both are counted for the summary.
//
// ffmpeg runs in a session of its own, so that a Ctrl-C meant for the recorder does not end it
// early; it ends when its pipes close, also when the recorder is killed.
const { spawn } = require('node:child_process');
const mp4 = require('./mp4.js');

const BACKLOG_BYTES = 256 * 1024 * 1024;
const BACKLOG_AUDIO_SECONDS = 30;
const BYTES_PER_SAMPLE = 4;
const KEPT_LINES = 20;
// How long a finishing ffmpeg may take for what is still queued before it is stopped.
const FINISH_TIMEOUT_MS = 60_000;
const SILENCE = Buffer.alloc(mp4.AUDIO_RATE * mp4.AUDIO_CHANNELS * BYTES_PER_SAMPLE);

function nv12Bytes(width, height) {
  return width * height + 2 * Math.ceil(width / 2) * Math.ceil(height / 2);
}

// Calls onLine for every complete line of a stream.
function eachLine(stream, onLine) {
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (text) => {
    pending += text;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) onLine(line.replace(/\r$/, ''));
  });
}

class LiveEncoder {
  // `onProgress(frames)` with ffmpeg's count of encoded frames; `onStopped(why)` when ffmpeg ends
  // before finish() asked it to.
  constructor({ program, encoder, renderNode = null, outPath, fps, onProgress = () => {}, onStopped = () => {} }) {
    Object.assign(this, { program, encoder, renderNode, outPath, fps, onProgress, onStopped });
    this.child = null;
    this.exited = null; // resolves to { code, signal } once ffmpeg has ended
    this.stopped = null; // why ffmpeg ended early
    this.finishing = false;
    this.lines = [];
    this.pendingAudio = []; // audio that came before the first picture
    this.pendingAudioBytes = 0;
    this.leftOut = { frames: 0, audioFrames: 0 };
    this.width = 0;
    this.height = 0;
    this.picture = null;
    this.encodedFrames = 0;
    this.video = {
      frames: 0,
      setPicture: (frame) => this.setPicture(frame),
      writePicture: (count) => this.writePicture(count),
      truncateFrames: () => {}, // the end is known before anything past it comes
    };
    this.audio = {
      frames: 0,
      useFormat: (channels, sampleRate) => this.checkFormat(channels, sampleRate),
      appendSamples: (bytes) => this.writeAudio(bytes),
      appendSilence: (frames) => this.writeSilence(frames),
      truncateFrames: () => {},
    };
  }

  get running() {
    return this.child !== null && this.stopped === null;
  }

  setPicture({ data, width, height, format }) {
    if (format !== 'nv12') throw new Error(`the encoder takes nv12 frames, got ${format}`);
    if (this.picture !== null && (width !== this.width || height !== this.height)) {
      throw new Error(`the frame size changed from ${this.width}×${this.height} to ${width}×${height}`);
    }
    const bytes = nv12Bytes(width, height);
    if (data.length < bytes) throw new Error(`an NV12 frame of ${width}×${height} needs ${bytes} bytes, got ${data.length}`);
    if (this.running && this.pipes.video.writableLength > BACKLOG_BYTES) {
      this.leftOut.frames += 1;
      return;
    }
    // A fresh Buffer for every picture: the one before may still wait in the pipe.
    this.picture = Buffer.from(data.buffer, data.byteOffset, bytes);
    if (this.child === null) this.start(width, height);
  }

  start(width, height) {
    this.width = width;
    this.height = height;
    const { encoder, renderNode, fps, outPath } = this;
    const args = mp4.liveArguments({ encoder, renderNode, width, height, fps, outPath });
    this.child = spawn(this.program, args, { stdio: ['ignore', 'pipe', 'pipe', 'pipe', 'pipe'], detached: true });
    this.pipes = { video: this.child.stdio[mp4.VIDEO_FD], audio: this.child.stdio[mp4.AUDIO_FD] };
    // A pipe that breaks is seen as ffmpeg's end.
    for (const pipe of Object.values(this.pipes)) {
      pipe.on('error', () => {});
    }
    eachLine(this.child.stdout, (line) => {
      const match = /^frame=(\d+)/.exec(line);
      if (match !== null) {
        this.encodedFrames = Number(match[1]);
        this.onProgress(this.encodedFrames);
      }
    });
    eachLine(this.child.stderr, (line) => {
      if (line.trim() === '') return;
      this.lines.push(line);
      if (this.lines.length > KEPT_LINES) this.lines.shift();
    });
    this.exited = new Promise((resolve) => {
      this.child.on('error', (error) => {
        this.lines.push(error.message);
        resolve({ code: null, signal: null });
      });
      this.child.on('close', (code, signal) => resolve({ code, signal }));
    });
    this.exited.then((end) => {
      if (!this.finishing) {
        this.stopped = this.describe(end);
        this.onStopped(this.stopped);
      }
    });
    for (const bytes of this.pendingAudio.splice(0)) this.pipes.audio.write(bytes);
  }

  describe({ code, signal }) {
    let how = `ended with exit status ${code}`;
    if (signal !== null) how = `stopped on ${signal}`;
    else if (code === null) how = 'could not run';
    const said = this.lines.slice(-2).join('; ');
    return `${this.program} ${how}${said === '' ? '' : `: ${said}`}`;
  }

  writePicture(count) {
    for (let i = 0; i < count; i += 1) {
      if (this.running) this.pipes.video.write(this.picture);
      this.video.frames += 1;
    }
  }

  checkFormat(channels, sampleRate) {
    if (channels !== mp4.AUDIO_CHANNELS || sampleRate !== mp4.AUDIO_RATE) {
      throw new Error(
        `the encoder takes ${mp4.AUDIO_CHANNELS} × ${mp4.AUDIO_RATE} Hz audio, got ${channels} × ${sampleRate} Hz`,
      );
    }
  }

  writeAudio(bytes) {
    const block = mp4.AUDIO_CHANNELS * BYTES_PER_SAMPLE;
    const whole = bytes.subarray(0, bytes.length - (bytes.length % block));
    if (whole.length === 0) return;
    this.audio.frames += whole.length / block;
    const waiting = this.child === null ? this.pendingAudioBytes : this.pipes.audio.writableLength;
    if (waiting > BACKLOG_AUDIO_SECONDS * mp4.AUDIO_RATE * block) {
      this.leftOut.audioFrames += whole.length / block;
    } else if (this.child === null) {
      this.pendingAudio.push(Buffer.from(whole));
      this.pendingAudioBytes += whole.length;
    } else if (this.running) {
      this.pipes.audio.write(whole);
    }
  }

  writeSilence(frames) {
    const block = mp4.AUDIO_CHANNELS * BYTES_PER_SAMPLE;
    for (let left = frames; left > 0; ) {
      const step = Math.min(left, SILENCE.length / block);
      this.writeAudio(SILENCE.subarray(0, step * block));
      left -= step;
    }
  }

  // Closes the pipes and waits for ffmpeg to finish the file. Resolves to null when it did, else
  // to what went wrong.
  async finish() {
    if (this.child === null) return null;
    if (this.stopped !== null) return this.stopped;
    this.finishing = true;
    this.pipes.video.end();
    this.pipes.audio.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), FINISH_TIMEOUT_MS);
    const end = await this.exited;
    clearTimeout(timer);
    return end.code === 0 ? null : this.describe(end);
  }
}

module.exports = { LiveEncoder, nv12Bytes };

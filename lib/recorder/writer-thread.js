'use strict';
// The JavaScript thread's side of the writer thread (writer-worker.js). Deliveries are copied and
// queued to it at once, so the callbacks never wait for the disk. What is queued is bounded:
// past `maxQueuedBytes` frames and audio chunks are turned away (the caller counts them; their
// places on the time line repeat the picture before or stay silent), input and the thumbnail
// always go through.
//
// If the process has to end at once (a second Ctrl-C), the file lock is taken for good before the
// thread is stopped (endAllWriterThreads, and the 'exit' handler for any other way out): the write
// in progress is finished, nothing more is started, and the files stay whole with true headers.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { LOCK_FREE, LOCK_WRITING, LOCK_TAKEN } = require('./file-lock.js');

const DEFAULT_MAX_QUEUED_BYTES = 256 * 1024 * 1024;
const RAW_OUTPUTS = { raw: true, wav: true, encoder: null };
// Writer threads not yet closed, for endAllWriterThreads().
const live = new Set();
// How long an exit waits for the write in progress to finish.
const EXIT_WAIT_MS = 3000;

class FileWriterThread {
  // `outputs`: { raw, wav, encoder } as RecordingFiles takes them, encoder being the live
  // encoder's settings ({ program, encoder, renderNode }) or null. `onEncoded(frames)` tells
  // how far ffmpeg has got, `onEncoderStopped(why)` that it ended early.
  constructor(
    outDir,
    {
      fps,
      outputs = RAW_OUTPUTS,
      maxQueuedBytes = DEFAULT_MAX_QUEUED_BYTES,
      onFailure,
      onEncoded = () => {},
      onEncoderStopped = () => {},
    },
  ) {
    this.maxQueuedBytes = maxQueuedBytes;
    this.lock = new Int32Array(new SharedArrayBuffer(4));
    this.consumed = new BigInt64Array(new SharedArrayBuffer(8));
    this.posted = 0;
    this.closing = null;
    this.ended = false;
    this.worker = new Worker(path.join(__dirname, 'writer-worker.js'), {
      workerData: { outDir, fps, outputs, lock: this.lock.buffer, consumed: this.consumed.buffer },
    });
    this.worker.on('message', (message) => {
      if (message.kind === 'failed') onFailure(message.failure);
      else if (message.kind === 'closed') this.closing?.resolve(message.report);
      else if (message.kind === 'encoded') onEncoded(message.frames);
      else if (message.kind === 'encoder-stopped') onEncoderStopped(message.why);
    });
    this.worker.on('error', (error) => {
      const failure = { file: null, message: `the writer thread failed: ${error.message}` };
      onFailure(failure);
      this.closing?.reject(new Error(failure.message));
    });
    this.worker.on('exit', () => this.closing?.reject(new Error('the writer thread ended before the files were closed')));
    this.takeFilesOnExit = () => this.takeFiles();
    process.on('exit', this.takeFilesOnExit);
    live.add(this);
  }

  get queuedBytes() {
    return this.posted - Number(Atomics.load(this.consumed, 0));
  }

  // Queues a message of `bytes`; a droppable one is turned away when the queue is full.
  send(message, bytes, transfer, droppable) {
    if (this.ended) return false;
    if (droppable && this.queuedBytes > 0 && this.queuedBytes + bytes > this.maxQueuedBytes) return false;
    this.posted += bytes;
    this.worker.postMessage({ ...message, bytes }, transfer);
    return true;
  }

  begin(originUs, endUs) {
    this.send({ kind: 'begin', originUs, endUs }, 0, [], false);
  }

  // Nothing past endUs is written from now on.
  setEnd(endUs) {
    this.send({ kind: 'end', endUs }, 0, [], false);
  }

  // Each returns false when the data was turned away.
  frame({ data, width, height, format, timestampUs }) {
    const copy = new Uint8Array(data);
    return this.send({ kind: 'frame', data: copy, width, height, format, timestampUs }, copy.byteLength, [copy.buffer], true);
  }

  audio({ data, channels, sampleRate, frames, timestampUs }) {
    const copy = new Uint8Array(data);
    const message = { kind: 'audio', data: copy, channels, sampleRate, frames, timestampUs };
    return this.send(message, copy.byteLength, [copy.buffer], true);
  }

  inputLines(text) {
    this.send({ kind: 'input', text }, text.length, [], false);
  }

  thumbnail({ data, width, height, format }) {
    const copy = new Uint8Array(data);
    this.send({ kind: 'thumbnail', data: copy, width, height, format }, copy.byteLength, [copy.buffer], false);
  }

  // Ends the time line at endUs, closes the files and stops the thread; resolves to the files'
  // report (recording-files.js).
  async close(endUs) {
    if (this.ended) throw new Error('the writer thread was stopped');
    const report = new Promise((resolve, reject) => {
      this.closing = { resolve, reject };
    });
    this.send({ kind: 'close', endUs }, 0, [], false);
    try {
      return await report;
    } finally {
      this.closing = null;
      await this.end();
    }
  }

  async end() {
    this.ended = true;
    live.delete(this);
    process.off('exit', this.takeFilesOnExit);
    await this.worker.terminate();
  }

  // Waits for the write in progress (at most EXIT_WAIT_MS) and keeps the thread from starting
  // another. Synchronous, for the 'exit' event.
  takeFiles() {
    const deadline = Date.now() + EXIT_WAIT_MS;
    for (;;) {
      const state = Atomics.compareExchange(this.lock, 0, LOCK_FREE, LOCK_TAKEN);
      if (state !== LOCK_WRITING) return;
      const left = deadline - Date.now();
      if (left <= 0) return;
      Atomics.wait(this.lock, 0, LOCK_WRITING, left);
    }
  }
}

// For a process that has to end at once: takes the files of every writer thread still running
// and stops the threads, so that the process leaves no thread behind.
async function endAllWriterThreads() {
  await Promise.all(
    [...live].map((writer) => {
      writer.takeFiles();
      return writer.end();
    }),
  );
}

module.exports = { FileWriterThread, endAllWriterThreads };

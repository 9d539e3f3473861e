'use strict';
// The writer thread: takes the recording's deliveries from the JavaScript thread in order and
// writes them (recording-files.js), so that delivery never waits for the disk or the encoder.
//
// Every message is handled while holding the shared file lock (let go between the writes of a
// long fill); whenever it is free the files on disk are whole and their headers true. The
// JavaScript thread takes the lock for good when the process has to end at once, so no write is
// ever cut off half-way (writer-thread.js).
const path = require('node:path');
const { parentPort, workerData } = require('node:worker_threads');
const { RecordingFiles } = require('./recording-files.js');
const { LiveEncoder } = require('./live-encoder.js');
const { MP4_NAME } = require('./mp4.js');
const { LOCK_FREE, LOCK_WRITING, LOCK_TAKEN, FilesTaken } = require('./file-lock.js');

const lock = new Int32Array(workerData.lock);
const consumed = new BigInt64Array(workerData.consumed);

function release() {
  Atomics.store(lock, 0, LOCK_FREE);
  Atomics.notify(lock, 0);
}

// False when the JavaScript thread has taken the files.
function acquire() {
  return Atomics.compareExchange(lock, 0, LOCK_FREE, LOCK_WRITING) !== LOCK_TAKEN;
}

// Within a long fill the lock is let go between two writes, so that an exit never waits long.
function checkpoint() {
  release();
  if (!acquire()) throw new FilesTaken();
}

const { outDir, fps, outputs } = workerData;
const encoder =
  outputs.encoder === null
    ? null
    : new LiveEncoder({
        ...outputs.encoder,
        outPath: path.join(outDir, MP4_NAME),
        fps,
        onProgress: (frames) => parentPort.postMessage({ kind: 'encoded', frames }),
        onStopped: (why) => parentPort.postMessage({ kind: 'encoder-stopped', why }),
      });
const files = new RecordingFiles(outDir, { fps, checkpoint, raw: outputs.raw, wav: outputs.wav, encoder });
let reportedFailure = false;

function handle(message) {
  switch (message.kind) {
    case 'begin':
      files.begin(message);
      break;
    case 'frame':
      files.frame(message);
      break;
    case 'audio':
      files.audioChunk(message);
      break;
    case 'input':
      files.inputLines(message.text);
      break;
    case 'thumbnail':
      files.writeThumbnail(message);
      break;
    case 'end':
      files.setEnd(message);
      break;
    case 'close':
      return files.close(message);
    default:
      throw new Error(`unknown message ${message.kind}`);
  }
}

let taken = false;
const queue = [];
let pumping = false;

// Handles one message under the file lock; returns the report for 'close'.
function handleLocked(message) {
  if (taken || !acquire()) return undefined;
  let result;
  try {
    result = handle(message);
  } catch (error) {
    if (error instanceof FilesTaken) {
      taken = true; // the lock is the JavaScript thread's now
      return undefined;
    }
    release();
    throw error;
  }
  release();
  return result;
}

async function pump() {
  pumping = true;
  while (queue.length > 0) {
    const message = queue.shift();
    const report = handleLocked(message);
    if (message.kind === 'close' && report !== undefined) {
      const problem = encoder === null ? null : await encoder.finish();
      // An encoder that ended early was reported when the raw files took over.
      if (report.encoded !== null && report.rawFrom === null) report.encoded.finishProblem = problem;
      parentPort.postMessage({ kind: 'closed', report });
    }
    Atomics.add(consumed, 0, BigInt(message.bytes ?? 0));
    if (files.failure !== null && !reportedFailure) {
      reportedFailure = true;
      parentPort.postMessage({ kind: 'failed', failure: files.failure });
    }
  }
  pumping = false;
}

parentPort.on('message', (message) => {
  queue.push(message);
  if (!pumping) pump();
});

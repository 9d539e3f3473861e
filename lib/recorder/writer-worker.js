'use strict';
// The writer thread: takes the recording's deliveries from the JavaScript thread in order and
// writes them (recording-files.js), so that delivery never waits for the disk.
//
// Every message is handled while holding the shared file lock (let go between the writes of a
// long fill); whenever it is free the files on disk are whole and their headers true. The
// JavaScript thread takes the lock for good when the process has to end at once, so no write is
// ever cut off half-way (writer-thread.js).
const { parentPort, workerData } = require('node:worker_threads');
const { RecordingFiles } = require('./recording-files.js');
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

const files = new RecordingFiles(workerData.outDir, { fps: workerData.fps, checkpoint });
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
    case 'close':
      parentPort.postMessage({ kind: 'closed', report: files.close(message) });
      break;
    default:
      throw new Error(`unknown message ${message.kind}`);
  }
}

let taken = false;

parentPort.on('message', (message) => {
  if (taken || !acquire()) return;
  try {
    handle(message);
  } catch (error) {
    if (error instanceof FilesTaken) {
      taken = true; // the lock is the JavaScript thread's now
      return;
    }
    release();
    throw error;
  }
  release();
  Atomics.add(consumed, 0, BigInt(message.bytes ?? 0));
  if (files.failure !== null && !reportedFailure) {
    reportedFailure = true;
    parentPort.postMessage({ kind: 'failed', failure: files.failure });
  }
});

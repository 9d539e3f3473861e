'use strict';
// The writer thread: takes the recording's deliveries from the JavaScript thread in order and
// writes them (recording-files.js), so that delivery never waits for the disk.
//
// Every message is handled while holding the shared file lock; between messages the files on
// disk are whole and their headers true. The JavaScript thread takes the lock for good when the
// process has to end at once, so no write is ever cut off half-way (writer-thread.js).
const { parentPort, workerData } = require('node:worker_threads');
const { RecordingFiles } = require('./recording-files.js');
const { LOCK_FREE, LOCK_WRITING, LOCK_TAKEN } = require('./file-lock.js');

const lock = new Int32Array(workerData.lock);
const consumed = new BigInt64Array(workerData.consumed);
const files = new RecordingFiles(workerData.outDir, { fps: workerData.fps });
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

parentPort.on('message', (message) => {
  if (Atomics.compareExchange(lock, 0, LOCK_FREE, LOCK_WRITING) === LOCK_TAKEN) return;
  try {
    handle(message);
  } finally {
    Atomics.store(lock, 0, LOCK_FREE);
    Atomics.notify(lock, 0);
    Atomics.add(consumed, 0, BigInt(message.bytes ?? 0));
  }
  if (files.failure !== null && !reportedFailure) {
    reportedFailure = true;
    parentPort.postMessage({ kind: 'failed', failure: files.failure });
  }
});

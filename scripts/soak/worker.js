'use strict';
// One churned worker: loads both addons into its own environment, runs a screen, an audio and an
// input session and a few promises, then on the main thread's word either stops everything and
// ends, or stops its sessions and leaves promises pending to be terminated with them.
const { parentPort, workerData } = require('node:worker_threads');

const capture = require(workerData.capturePath);
const input = require(workerData.inputPath);

const noop = () => {};
const screen = capture.startScreen('mock-window-2', { maxWidth: 160, fps: 30, format: 'nv12' }, noop, noop);
const audio = capture.startSystemAudio(noop, noop);
const events = input.start({ hz: 120, keys: true }, noop, noop);
const pending = [capture.listSources(), capture.thumbnail('mock-display-1', 64, 0)];

parentPort.on('message', async (word) => {
  capture.stop(screen);
  capture.stop(audio);
  input.stop(events);
  if (word === 'finish') {
    await Promise.all(pending);
    parentPort.close();
    return;
  }
  // Promises still pending when the worker is terminated.
  capture.listSources();
  capture.thumbnail('mock-display-2', 0, 0);
  capture.stopAsync(screen);
  parentPort.postMessage('pending');
});
parentPort.postMessage('running');

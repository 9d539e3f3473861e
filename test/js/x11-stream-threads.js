'use strict';
// The x11 screen streams' threads of this process, and which of them are waiting on the X server:
// blocked in poll() on its socket, where a frozen or grabbed server keeps them until their reply
// limit runs out. The tests that freeze a server wait for this state instead of for a while, and
// check it again right before a stop, so that the stop is known to find the thread still waiting.
// Linux only (it reads /proc).

const fs = require('node:fs');

// The threads' name as the kernel keeps it (15 bytes of "tessorin-x11-screen").
const STREAM_THREAD_NAME = 'tessorin-x11-sc';
// poll and ppoll, the calls a thread waiting on a socket sits in.
const POLL_CALLS = { x64: [7, 271], arm64: [73], ia32: [168, 309] }[process.arch] ?? [];

function readTask(tid, file) {
  try {
    return fs.readFileSync(`/proc/self/task/${tid}/${file}`, 'utf8').trim();
  } catch {
    return null; // the thread ended in between
  }
}

// tid -> whether that stream thread is in poll() now.
function streamThreads() {
  const threads = new Map();
  for (const tid of fs.readdirSync('/proc/self/task')) {
    if (readTask(tid, 'comm') !== STREAM_THREAD_NAME) continue;
    const call = readTask(tid, 'syscall');
    if (call !== null) threads.set(tid, POLL_CALLS.includes(Number(call.split(' ')[0])));
  }
  return threads;
}

// Whether the thread is alive and in poll().
function isWaiting(tid) {
  return streamThreads().get(tid) === true;
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `ready()` holds, checking every few milliseconds; throws `what` after `timeoutMs`.
async function until(ready, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = ready();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} (after ${timeoutMs} ms)`);
    await delay(5);
  }
}

// Runs `start()`, which starts one stream on this thread or another, and resolves with the tid of
// the stream thread it added once that thread has taken its name.
async function startedThread(start) {
  const before = new Set(streamThreads().keys());
  const value = await start();
  const tid = await until(
    () => [...streamThreads().keys()].find((t) => !before.has(t)),
    'no new x11 stream thread appeared',
  );
  return { value, tid };
}

// Resolves with true once every thread in `tids` waits on the server, with false as soon as one
// of them has ended (it gave up on the server, or its stream was lost).
async function untilWaiting(tids, what) {
  return until(
    () => {
      const threads = streamThreads();
      if (!tids.every((tid) => threads.has(tid))) return { waiting: false };
      return tids.every((tid) => threads.get(tid)) && { waiting: true };
    },
    `${what}: the stream threads never waited on the X server`,
  ).then((state) => state.waiting);
}

module.exports = { isWaiting, startedThread, untilWaiting };

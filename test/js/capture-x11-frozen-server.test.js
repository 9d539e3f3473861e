'use strict';
// An X server that stops answering (stopped with SIGSTOP) while streams and input run: every
// stop returns within its limit, a worker owning a stream can be terminated, and one-shot calls
// fail instead of waiting for ever. Run in a child process, so a hang is a timeout, not a stuck
// test run.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');
const { startDesktop, desktopSkipReason } = require('./desktop-servers.js');
const { openPaintWindow, paintClientSkipReason } = require('./x11-test-client.js');
const { startedThread, untilWaiting, isWaiting } = require('./x11-stream-threads.js');

const skip = (process.platform !== 'linux' && 'the x11 backend is the Linux backend') || desktopSkipReason();

// The stops' own limit, plus room for a busy machine.
const STOP_LIMIT_MS = 5000 + 2000;

test('a frozen X server hangs nothing: stops, worker termination, thumbnails, listing and starts', { skip }, async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const run = await h.runFixture('x11-frozen-server.js', {
    env: { ...desktop.env, TESSORIN_CAPTURE_MOCK: null, TESSORIN_INPUT_MOCK: null },
    args: [String(desktop.pids[0])],
    timeoutMs: 60000,
  });
  assert.equal(run.timedOut, false, h.describeRun(run));
  assert.equal(run.code, 0, h.describeRun(run));
  const r = run.result;
  assert.ok(r && !r.failed, h.describeRun(run));
  t.diagnostic(JSON.stringify(r));
  for (const [what, stop] of [['stop', r.stop], ['stopAsync', r.stopAsync], ['input stop', r.inputStop]]) {
    assert.equal(stop.value, true, what);
    assert.ok(stop.ms < STOP_LIMIT_MS, `${what} took ${stop.ms} ms`);
  }
  assert.ok(r.workerTerminateMs < STOP_LIMIT_MS, `worker.terminate() took ${r.workerTerminateMs} ms`);
  for (const what of ['thumbnail', 'listSources', 'startScreen']) {
    assert.equal(r[what].reason, 'NOT_AVAILABLE', `${what}: ${JSON.stringify(r[what])}`);
    assert.match(r[what].message, /did not answer/, what);
  }
  // Stopping is no loss: the sessions report nothing while they end.
  assert.deepEqual(r.lostWhileStopping, [], JSON.stringify(r));
});

test('another client holding the server grabbed for 15 s: stop still returns within its limit', { skip: skip || paintClientSkipReason() }, async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  h.resetCaptureEnv();
  Object.assign(process.env, desktop.env);
  const capture = require('../../capture.js');
  const grabber = await openPaintWindow(desktop.env, { title: 'grabber', x: 0, y: 0, width: 100, height: 100, colours: [0, 0, 0, 0] });
  const [display] = await capture.listSources();
  // The stop is tested on a stream still waiting on the grabbed server. One that gave up first (its
  // reply limit ran out while this process was held up) rightly reports the loss: that attempt is
  // set aside and another grab taken.
  const setAside = [];
  for (;;) {
    let frames = 0;
    const lost = [];
    const { value: id, tid } = await startedThread(() =>
      capture.startScreen(display.id, { fps: 30 }, () => frames++, (error) => lost.push(error)),
    );
    while (frames < 2) await new Promise((resolve) => setTimeout(resolve, 20));
    const { released } = await grabber.grab(15);
    const grabbedAt = Date.now();
    const waiting = (await untilWaiting([tid], 'with the server grabbed')) && isWaiting(tid);
    const start = Date.now();
    assert.equal(capture.stop(id), true);
    const stopMs = Date.now() - start;
    await released;
    if (!waiting) {
      setAside.push(`the stream gave up before its stop, ${start - grabbedAt} ms after the grab`);
      assert.ok(setAside.length < 3, `every attempt was set aside: ${setAside.join('; ')}`);
      continue;
    }
    await grabber.close();
    assert.ok(stopMs < STOP_LIMIT_MS, `stop took ${stopMs} ms`);
    assert.deepEqual(lost, [], `stop ${start - grabbedAt} ms after the grab; set aside: ${setAside.join('; ')}`);
    break;
  }
  h.failIfLoopStaysHeld();
});

test('a server that stops answering while the keyboard is read: input.start with keys fails in time', { skip }, async (t) => {
  const { startHoldingProxy, extensionOpcode } = require('./x11-holding-proxy.js');
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // The keymap is read through xkbcommon, which waits on the server by itself: hold the server's
  // answers from the client's first XKEYBOARD request on.
  const proxy = await startHoldingProxy(desktop, { holdAtOpcode: extensionOpcode(desktop.env, 'XKEYBOARD') });
  t.after(() => proxy.close());
  const run = await h.runFixture('xinput2-keyboard-start.js', {
    env: { ...proxy.env, TESSORIN_INPUT_MOCK: null },
    timeoutMs: 30000,
  });
  assert.equal(run.timedOut, false, h.describeRun(run));
  const r = run.result;
  assert.equal(proxy.held(), true, 'the keyboard was never asked for');
  assert.equal(r.backend, 'xinput2');
  assert.equal(r.reason, 'NOT_AVAILABLE', JSON.stringify(r));
  assert.match(r.message, /did not answer/);
  assert.ok(r.ms < STOP_LIMIT_MS, `start took ${r.ms} ms`);
});

'use strict';
// An X server that goes away under a running display stream ends it with SOURCE_LOST; nothing
// hangs and the session still stops.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');
const { startDesktop, desktopSkipReason } = require('./desktop-servers.js');

const skip = (process.platform !== 'linux' && 'the x11 backend is the Linux backend') || desktopSkipReason();

test('a server that goes away ends the display stream with SOURCE_LOST', { skip }, async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  h.resetCaptureEnv();
  Object.assign(process.env, desktop.env);
  const capture = require('../../capture.js');
  const [display] = await capture.listSources();
  const events = [];
  const lost = new Promise((resolve) => {
    const id = capture.startScreen(
      display.id,
      { fps: 30 },
      () => {
        events.push('frame');
        if (events.length === 2) desktop.stop();
      },
      (error) => {
        events.push(error);
        resolve(id);
      },
    );
  });
  const id = await h.withTimeout(lost, 15000, 'the end of the stream');
  assert.deepEqual(events.at(-1), { code: 'SOURCE_LOST', message: 'Recording stopped: The X server closed the connection.' });
  assert.equal(capture.stop(id), true);
  h.failIfLoopStaysHeld();
});

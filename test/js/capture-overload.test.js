'use strict';
// More video than the machine can draw: 110 sessions, half 4K and half 1080p, at 120 fps. The
// host's JavaScript thread must stay responsive and every stop must return promptly.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

test('110 sessions at 120 fps leave timers firing and stops prompt', async () => {
  const run = await h.runFixture('overload.js', { env: { TESSORIN_CAPTURE_MOCK: '1' }, args: ['110', '3000'], timeoutMs: 60000 });
  assert.ok(!run.timedOut && run.code === 0 && run.signal === null, h.describeRun(run));
  const result = run.result;
  assert.equal(result.stopped, 110);
  assert.ok(result.frames > 0, 'frames reached onFrame');
  // Bounds far above what a responsive thread shows, far below the tens of seconds of a starved one.
  assert.ok(result.worstLateMs < 1000, `a 50 ms timer fired ${result.worstLateMs} ms late`);
  assert.ok(result.slowestStopMs < 2000, `the slowest stop took ${result.slowestStopMs} ms`);
});

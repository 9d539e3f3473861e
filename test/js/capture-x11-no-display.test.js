'use strict';
// The x11 backend where no X display can be reached: every function that needs the screen fails
// at once with NOT_AVAILABLE and a sentence that says why and what to do; nothing hangs.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

const skip = process.platform !== 'linux' && 'the x11 backend is the Linux backend';

const advice = 'Run Tessorin in an X11 session, or in a Wayland session with XWayland, with DISPLAY set.';

describe('x11 capture without a display', { skip }, () => {
  // [what the environment holds, DISPLAY, why]
  const cases = [
    ['DISPLAY unset', null, 'DISPLAY is not set'],
    ['DISPLAY empty', '', 'DISPLAY is not set'],
    ['a display nobody serves', ':4093', 'the X server refused the connection or is not running: DISPLAY=:4093'],
    ['a display name that is not one', 'not a display', 'DISPLAY is not a valid display name: DISPLAY=not a display'],
  ];
  for (const [what, display, why] of cases) {
    test(`${what}: NOT_AVAILABLE saying why, permission denied, exclusions still answered`, async () => {
      const run = await h.runFixture('x11-unreachable.js', { env: { DISPLAY: display }, timeoutMs: 20000 });
      assert.ok(!run.timedOut && run.code === 0 && run.result, h.describeRun(run));
      const refused = { code: 'GenericFailure', message: `[NOT_AVAILABLE] No X display is reachable (${why}). ${advice}` };
      assert.deepEqual(run.result, {
        backend: 'x11',
        permissionStatus: 'denied',
        requestPermission: 'denied',
        listSources: refused,
        thumbnail: refused,
        startScreen: refused,
        startScreenAsync: refused,
        excludeWindow: true,
      });
    });
  }
});

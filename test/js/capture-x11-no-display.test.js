'use strict';
// The x11 backend where no X display can be reached: every function that needs the screen fails
// at once with NOT_AVAILABLE and a sentence that says why and what to do; nothing hangs.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

const skip = process.platform !== 'linux' && 'the x11 backend is the Linux backend';

const unset =
  'No X display is reachable: DISPLAY is not set. Run inside an X11 desktop session or set DISPLAY to a running X ' +
  'server (for example Xvfb).';
const refusedAt = (display) =>
  `No X display is reachable: the X server at DISPLAY="${display}" refused the connection or is not running. ` +
  'Check that it runs and that this user may connect to it (XAUTHORITY).';

describe('x11 capture without a display', { skip }, () => {
  // [what the environment holds, its display variables, the sentence]
  const cases = [
    ['DISPLAY unset', { DISPLAY: null, WAYLAND_DISPLAY: null }, unset],
    ['DISPLAY empty', { DISPLAY: '', WAYLAND_DISPLAY: null }, unset],
    [
      'a Wayland session without XWayland',
      { DISPLAY: null, WAYLAND_DISPLAY: 'wayland-0' },
      'No X display is reachable: this is a Wayland session without XWayland (WAYLAND_DISPLAY is set, DISPLAY is ' +
        'not). Enable XWayland in the compositor or log in to an X11 session.',
    ],
    ['a display nobody serves', { DISPLAY: ':4093', WAYLAND_DISPLAY: null }, refusedAt(':4093')],
    ['a display name that is not one', { DISPLAY: 'not a display', WAYLAND_DISPLAY: null }, refusedAt('not a display')],
  ];
  for (const [what, env, sentence] of cases) {
    test(`${what}: NOT_AVAILABLE saying why, permission denied, exclusions still answered`, async () => {
      const run = await h.runFixture('x11-unreachable.js', { env, timeoutMs: 20000 });
      assert.ok(!run.timedOut && run.code === 0 && run.result, h.describeRun(run));
      const refused = { code: 'GenericFailure', message: `[NOT_AVAILABLE] ${sentence}`, reason: 'NOT_AVAILABLE' };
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

'use strict';
// Display streams follow the screen's size as RandR changes it (Xorg's dummy driver, since Xvfb
// cannot resize): a grown screen shows what lies beyond its old edge, and a monitor left outside
// a shrunken screen ends its stream.

const { spawnSync } = require('node:child_process');
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');
const { startDesktop, desktopSkipReason, toolEnv } = require('./desktop-servers.js');
const { openPaintWindow, paintClientSkipReason } = require('./x11-test-client.js');

const skip =
  (process.platform !== 'linux' && 'the x11 backend is the Linux backend') ||
  desktopSkipReason({ resizable: true, extra: [['xrandr', 'x11-xserver-utils']] }) ||
  paintClientSkipReason();

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Pixels of (nearly) magenta: the grown screen is scaled into the stream's frame size, and a box
// filter at a ratio that is no whole number may round a solid colour by a step or two.
function magentaPixels(frame) {
  let n = 0;
  for (let p = 0; p < frame.data.length; p += 4) {
    if (frame.data[p] >= 250 && frame.data[p + 1] <= 5 && frame.data[p + 2] >= 250) n++;
  }
  return n;
}

describe('x11 streams on a screen that RandR resizes', { skip }, () => {
  let desktop;
  let capture;
  const xrandr = (...args) => {
    const run = spawnSync('xrandr', args, { env: toolEnv(desktop.env), encoding: 'utf8', timeout: 10000 });
    assert.equal(run.status, 0, `xrandr ${args.join(' ')}: ${run.stderr}`);
  };
  const displayNamed = async (name) => (await capture.listSources()).find((s) => s.kind === 'display' && s.name === name);

  before(async () => {
    desktop = await startDesktop({ resizable: true, screen: '1280x720', maxScreen: '2560x1600' });
    h.resetCaptureEnv();
    Object.assign(process.env, desktop.env);
    capture = require('../../capture.js');
  });
  after(async () => {
    await desktop?.stop();
    h.failIfLoopStaysHeld();
  });

  test('a stream follows the screen as it grows: a window beyond the old edge appears', async () => {
    xrandr('--fb', '1280x720');
    xrandr('--setmonitor', 'TESSORIN-WIDE', '2400/600x1400/350+0+0', 'none');
    const wide = await displayNamed('TESSORIN-WIDE');
    assert.deepEqual([wide.width, wide.height], [1280, 720], 'clipped to the screen as it is');
    const errors = [];
    let latest = null;
    const id = capture.startScreen(wide.id, { fps: 20, showCursor: false }, (frame) => (latest = frame), (e) => errors.push(e));
    try {
      while (latest === null && errors.length === 0) await delay(20);
      xrandr('--fb', '2400x1400');
      const window = await openPaintWindow(desktop.env, {
        title: 'beyond', x: 2000, y: 1200, width: 200, height: 120, colours: [0xff00ff, 0xff00ff, 0xff00ff, 0xff00ff],
      });
      const deadline = Date.now() + 8000;
      let seen = 0;
      while (Date.now() < deadline && errors.length === 0) {
        seen = magentaPixels(latest);
        if (seen > 0) break;
        await delay(50);
      }
      await window.close();
      assert.deepEqual(errors, []);
      assert.ok(seen > 0, 'the window at 2000,1200 never appeared in the grown screen');
    } finally {
      capture.stop(id);
      xrandr('--delmonitor', 'TESSORIN-WIDE');
    }
  });

  test('a monitor left outside a shrunken screen ends its stream with SOURCE_LOST', async () => {
    xrandr('--fb', '2400x1400');
    xrandr('--setmonitor', 'TESSORIN-FAR', '640/160x720/180+1600+0', 'none');
    const far = await displayNamed('TESSORIN-FAR');
    assert.ok(far, 'the monitor is not listed');
    const events = [];
    const lost = new Promise((resolve) => {
      const id = capture.startScreen(
        far.id,
        { fps: 10 },
        () => {
          events.push('frame');
          if (events.length === 2) xrandr('--fb', '1280x720');
        },
        (error) => {
          events.push(error);
          resolve(id);
        },
      );
    });
    const id = await h.withTimeout(lost, 10000, 'the end of the stream of a monitor outside the screen');
    capture.stop(id);
    xrandr('--delmonitor', 'TESSORIN-FAR');
    assert.deepEqual(events.at(-1), { code: 'SOURCE_LOST', message: 'Recording stopped: The display was disconnected.' });
    assert.equal(await displayNamed('TESSORIN-FAR'), undefined);
  });
});

'use strict';
// The x11 backend against a real X server: a private Xvfb with openbox, and windows of the
// tests' X client painted in known colours. Frames are checked pixel for pixel.

const { spawnSync } = require('node:child_process');
const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const { startDesktop, desktopSkipReason, toolEnv } = require('./desktop-servers.js');
const { openPaintWindow, paintClientSkipReason } = require('./x11-test-client.js');

const skip =
  (process.platform !== 'linux' && 'the x11 backend is the Linux backend') ||
  desktopSkipReason({
    windowManager: true,
    extra: [
      ['xwininfo', 'x11-utils'],
      ['xrandr', 'x11-xserver-utils'],
      ['xdotool', 'xdotool'],
    ],
  }) ||
  paintClientSkipReason();

const RED = 0xff0000;
const GREEN = 0x00ff00;
const BLUE = 0x0000ff;
const WHITE = 0xffffff;
const MAGENTA = 0xff00ff;
const CYAN = 0x00ffff;
const YELLOW = 0xffff00;
const GREY = 0x808080;

const bgraOf = (rgb) => [rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff, 255];

// The quadrants of a width × height window at (x, y) in frame pixels scaled by `scale`, inset so
// that scaling never blends an edge in: [colour, left, top, right, bottom].
function quadrants({ x, y, width, height }, colours, scale = 1) {
  const hw = Math.floor(width / 2);
  const hh = Math.floor(height / 2);
  const boxes = [
    [x, y, x + hw, y + hh],
    [x + hw, y, x + width, y + hh],
    [x, y + hh, x + hw, y + height],
    [x + hw, y + hh, x + width, y + height],
  ];
  return boxes.map(([l, t, r, b], i) => [
    colours[i],
    Math.ceil(l * scale) + 1,
    Math.ceil(t * scale) + 1,
    Math.floor(r * scale) - 1,
    Math.floor(b * scale) - 1,
  ]);
}

// Every pixel of each quadrant box holds its colour exactly; returns the first mismatch or null.
function quadrantMismatch(frame, boxes) {
  for (const [colour, l, t, r, b] of boxes) {
    const want = bgraOf(colour);
    for (let y = t; y < b; y++) {
      for (let x = l; x < r; x++) {
        const got = h.pixelAt(frame, x, y);
        if (got.some((v, i) => v !== want[i])) return `(${x}, ${y}) is ${got}, not ${want}`;
      }
    }
  }
  return null;
}

function countColour(frame, rgb) {
  const [b, g, r] = bgraOf(rgb);
  let n = 0;
  for (let p = 0; p < frame.data.length; p += 4) {
    if (frame.data[p] === b && frame.data[p + 1] === g && frame.data[p + 2] === r) n++;
  }
  return n;
}

describe('x11 capture on a private X server', { skip }, () => {
  let desktop;
  let capture;
  let display;
  const windows = [];
  const open = async (options) => {
    const window = await openPaintWindow(desktop.env, options);
    windows.push(window);
    return window;
  };

  before(async () => {
    desktop = await startDesktop({ windowManager: true, screen: '1280x720' });
    h.resetCaptureEnv();
    Object.assign(process.env, desktop.env);
    capture = require('../../capture.js');
    [display] = (await capture.listSources()).filter((s) => s.kind === 'display');
  });
  // A test that fails half-way must not leave its windows over the next test's picture.
  afterEach(async () => {
    for (const window of windows.splice(0)) await window.close();
  });
  after(async () => {
    await desktop?.stop();
    h.failIfLoopStaysHeld();
  });

  test('the backend is x11 and reading the screen is granted', () => {
    assert.equal(capture.backend(), 'x11');
    assert.equal(capture.permissionStatus(), 'granted');
    assert.equal(capture.requestPermission(), 'granted');
  });

  test('the screen is one primary display; a painted window is listed where it is', async () => {
    const window = await open({ title: 'listed', x: 100, y: 80, width: 300, height: 200, colours: [RED, GREEN, BLUE, WHITE] });
    const sources = await capture.listSources();
    const displays = sources.filter((s) => s.kind === 'display');
    assert.equal(displays.length, 1);
    assert.match(displays[0].id, /^x11-display-\d+$/);
    assert.deepEqual(
      { x: displays[0].x, y: displays[0].y, width: displays[0].width, height: displays[0].height },
      { x: 0, y: 0, width: 1280, height: 720 },
    );
    assert.equal(displays[0].primary, true);
    assert.equal(displays[0].scale, 1);
    const listed = sources.find((s) => s.id === window.sourceId);
    assert.ok(listed, `${window.sourceId} not in ${JSON.stringify(sources)}`);
    assert.equal(listed.name, 'TessorinPaint: listed');
    assert.equal(listed.kind, 'window');
    assert.deepEqual({ x: listed.x, y: listed.y, width: listed.width, height: listed.height }, window.geometry());
    assert.deepEqual([listed.width, listed.height], [300, 200]);
    await window.close();
    assert.equal((await capture.listSources()).find((s) => s.id === window.sourceId), undefined);
  });

  test('window names: STRING is Latin-1, UTF8_STRING is UTF-8, control characters replaced, long ones cut between characters', async () => {
    const window = await open({ title: 'named', x: 100, y: 80, width: 300, height: 200, colours: [RED, GREEN, BLUE, WHITE] });
    const nameNow = async () => (await capture.listSources()).find((s) => s.id === window.sourceId).name;
    // [what, _NET_WM_NAME (UTF8_STRING) bytes or null, WM_NAME [type, bytes], expected title]
    const cases = [
      ['Latin-1 WM_NAME', null, ['STRING', Buffer.from('café crème', 'latin1')], 'café crème'],
      ['UTF-8 WM_NAME', null, ['UTF8_STRING', Buffer.from('naïve 日本', 'utf8')], 'naïve 日本'],
      ['controls', Buffer.from('a\u0000b\u001b[31mc\u202ed\u0085e', 'utf8'), ['STRING', Buffer.from('x')], 'a\ufffdb\ufffd[31mc\ufffdd\ufffde'],
      ['broken UTF-8', Buffer.from([0x6f, 0xc3, 0x28, 0x6b]), ['STRING', Buffer.from('x')], 'o\ufffd(k'],
    ];
    for (const [what, netName, [type, bytes], expected] of cases) {
      await window.setText('_NET_WM_NAME', 'UTF8_STRING', netName);
      await window.setText('WM_NAME', type, bytes);
      assert.equal(await nameNow(), `TessorinPaint: ${expected}`, what);
    }
    // 3000 bytes of two-byte characters after an odd prefix: cut to at most 1024 bytes, on a
    // character boundary.
    await window.setText('_NET_WM_NAME', 'UTF8_STRING', Buffer.from(`x${'é'.repeat(1500)}`, 'utf8'));
    const long = Buffer.from(await nameNow(), 'utf8');
    assert.ok(long.length <= 1024 && long.length > 1000, `${long.length} bytes`);
    assert.ok(!long.toString('utf8').includes('\ufffd'), 'cut inside a character');
    assert.match(long.toString('utf8'), /^TessorinPaint: xé+$/);
    await window.close();
  });

  describe('display frames', () => {
    let window;
    // One window for the whole group, so not closed after each test.
    before(async () => {
      window = await openPaintWindow(desktop.env, {
        title: 'frames',
        x: 200,
        y: 150,
        width: 400,
        height: 240,
        colours: [RED, GREEN, BLUE, WHITE],
      });
    });
    after(() => window?.close());

    test('bgra: the window pixel for pixel, every alpha 255, sequences from 0', async () => {
      const frames = await h.collectFrames(capture, display.id, { fps: 30 }, 3);
      assert.deepEqual(frames.map((f) => f.sequence), [0, 1, 2]);
      const where = window.geometry();
      for (const frame of frames) {
        assert.deepEqual([frame.width, frame.height, frame.format], [1280, 720, 'bgra']);
        assert.equal(quadrantMismatch(frame, quadrants(where, [RED, GREEN, BLUE, WHITE])), null);
        for (let p = 3; p < frame.data.length; p += 4) {
          if (frame.data[p] !== 255) assert.fail(`alpha ${frame.data[p]} at byte ${p}`);
        }
      }
    });

    test('nv12: luma and chroma of each quadrant as the BT.709 conversion gives them', async () => {
      const [frame] = await h.collectFrames(capture, display.id, { fps: 30, format: 'nv12' }, 1);
      assert.deepEqual([frame.width, frame.height, frame.format], [1280, 720, 'nv12']);
      assert.equal(frame.data.length, 1280 * 720 * 3 / 2);
      for (const [colour, l, t, r, b] of quadrants(window.geometry(), [RED, GREEN, BLUE, WHITE])) {
        const solid = h.bgraToNv12(Buffer.from([...bgraOf(colour), ...bgraOf(colour), ...bgraOf(colour), ...bgraOf(colour)]), 2, 2);
        for (const [x, y] of [[l + 1, t + 1], [r - 2, b - 2], [(l + r) >> 1 & ~1, (t + b) >> 1 & ~1]]) {
          const cx = x >> 1;
          const cy = y >> 1;
          const chroma = 1280 * 720 + cy * 1280 + cx * 2;
          assert.deepEqual(
            [frame.data[y * 1280 + x], frame.data[chroma], frame.data[chroma + 1]],
            [solid[0], solid[4], solid[5]],
            `colour ${colour.toString(16)} at (${x}, ${y})`,
          );
        }
      }
    });

    test('maxWidth scales down by area: 640 × 360 with every quadrant still solid', async () => {
      const [frame] = await h.collectFrames(capture, display.id, { fps: 30, maxWidth: 640 }, 1);
      assert.deepEqual([frame.width, frame.height], [640, 360]);
      assert.equal(quadrantMismatch(frame, quadrants(window.geometry(), [RED, GREEN, BLUE, WHITE], 0.5)), null);
    });

    test('scaling is a box filter: a one-pixel checkerboard halves to its mean, luma and chroma', async () => {
      const board = await open({ title: 'board', x: 800, y: 440, width: 240, height: 160, colours: [GREY, GREY, GREY, GREY] });
      // [format, the two colours, their mean as BGRA]
      const cases = [
        ['bgra', [0x000000, 0xffffff], [127.5, 127.5, 127.5]],
        ['nv12', [RED, BLUE], [127.5, 0, 127.5]],
      ];
      for (const [format, colours, mean] of cases) {
        await board.checker(...colours);
        const [frame] = await h.collectFrames(capture, display.id, { fps: 30, maxWidth: 640, format }, 1);
        assert.deepEqual([frame.width, frame.height], [640, 360]);
        const at = board.geometry();
        const [left, top, right, bottom] = [(at.x >> 1) + 2, (at.y >> 1) + 2, ((at.x + at.width) >> 1) - 2, ((at.y + at.height) >> 1) - 2];
        const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 2, `${format} ${what}: ${got}, not ${want}`);
        if (format === 'bgra') {
          for (let y = top; y < bottom; y++) {
            for (let x = left; x < right; x++) h.pixelAt(frame, x, y).slice(0, 3).forEach((v, i) => near(v, mean[i], `(${x}, ${y})`));
          }
        } else {
          const pixel = [Math.round(mean[0]), mean[1], Math.round(mean[2]), 255];
          const want = h.bgraToNv12(Buffer.from([...pixel, ...pixel, ...pixel, ...pixel]), 2, 2);
          for (let y = top & ~1; y < bottom; y += 2) {
            for (let x = left & ~1; x < right; x += 2) {
              const chroma = 640 * 360 + (y >> 1) * 640 + (x >> 1) * 2;
              near(frame.data[y * 640 + x], want[0], `luma at (${x}, ${y})`);
              near(frame.data[chroma], want[4], `U at (${x}, ${y})`);
              near(frame.data[chroma + 1], want[5], `V at (${x}, ${y})`);
            }
          }
        }
      }
      await board.close();
    });

    test('bgra frames keep their pixels while held, past the segments lent out; the stream goes on and follows the screen', async () => {
      // BGRA frames of the grabbed size are the shared memory the server grabbed into, lent out
      // until their Buffers are collected; a segment still held must never be grabbed into again.
      // All 90 frames are held (more than a stream lends out at 1280 × 720), the window
      // repainted in turn, and every frame's bytes compared with what they were on arrival.
      const { createHash } = require('node:crypto');
      const digest = (frame) => createHash('sha1').update(frame.data).digest('hex');
      const palettes = [
        [YELLOW, YELLOW, GREY, GREY],
        [CYAN, MAGENTA, RED, GREEN],
        [GREY, BLUE, YELLOW, WHITE],
      ];
      const arrived = [];
      const repaints = [];
      const frames = await h.collectFrames(
        capture,
        display.id,
        { fps: 60, showCursor: false },
        (items) => {
          const n = items.length;
          if (n % 20 === 5 && repaints.length < palettes.length) {
            const colours = palettes[repaints.length];
            repaints.push(window.fill(colours).then(() => ({ colours, at: capture.nowUs() })));
          }
          return n >= 90 && repaints.length === palettes.length;
        },
        { onFrame: (frame) => arrived.push(digest(frame)), timeoutMs: 30000 },
      );
      const painted = await Promise.all(repaints);
      await window.fill([RED, GREEN, BLUE, WHITE]);
      frames.forEach((frame, i) => assert.equal(digest(frame), arrived[i], `frame ${frame.sequence} changed while held`));
      const where = window.geometry();
      assert.equal(quadrantMismatch(frames[0], quadrants(where, [RED, GREEN, BLUE, WHITE])), null);
      for (const [i, { colours, at }] of painted.entries()) {
        const until = painted[i + 1]?.at ?? Infinity;
        // Frames made after this repaint was done and before the next one began show it.
        const showing = frames.filter((f) => f.timestampUs > at && f.timestampUs < until - 100000);
        assert.ok(showing.length > 0, `no frame after repaint ${i}`);
        for (const frame of showing) assert.equal(quadrantMismatch(frame, quadrants(where, colours)), null, `frame ${frame.sequence}`);
      }
      assert.ok(frames.at(-1).sequence >= 89, `the stream stopped at ${frames.at(-1).sequence}`);
      for (let p = 3; p < frames.at(-1).data.length; p += 4) {
        if (frames.at(-1).data[p] !== 255) assert.fail(`alpha ${frames.at(-1).data[p]} at byte ${p}`);
      }
    });

    test('held frames keep their segments mapped after a stop, the server lets go of them at the stop, and collecting the frames unmaps them', async () => {
      const fs = require('node:fs');
      const v8 = require('node:v8');
      v8.setFlagsFromString('--expose-gc');
      const gc = require('node:vm').runInNewContext('gc');
      // Mappings of the grab segments (memfds named tessorin-x11-grab) in a process.
      const segments = (pid) => fs.readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').filter((l) => l.includes('tessorin-x11-grab')).length;
      const until = async (what, holds) => {
        const deadline = Date.now() + 10000;
        while (!holds() && Date.now() < deadline) {
          gc();
          await delay(50);
        }
        assert.ok(holds(), what);
      };
      let frames = await h.collectFrames(capture, display.id, { fps: 30, showCursor: false }, 5);
      assert.ok(segments(process.pid) > 0, 'the held frames are not in shared memory');
      await until(`the X server still maps ${segments(desktop.pids[0])} segments after the stop`, () => segments(desktop.pids[0]) === 0);
      assert.equal(quadrantMismatch(frames.at(-1), quadrants(window.geometry(), [RED, GREEN, BLUE, WHITE])), null);
      frames = null;
      await until(`${segments(process.pid)} segments still mapped after the frames were collected`, () => segments(process.pid) === 0);
    });

    test('an unchanged screen still gives a frame per interval; a repaint shows in the next frames', async () => {
      let repainted = null;
      const frames = await h.collectFrames(capture, display.id, { fps: 20 }, (items) => {
        if (items.length === 4 && repainted === null) {
          repainted = window.fill([YELLOW, YELLOW, GREY, GREY]).then(() => capture.nowUs());
        }
        return repainted !== null && items.length >= 12;
      });
      const after = await repainted;
      assert.deepEqual(frames.map((f) => f.sequence), [...frames.keys()]);
      const where = window.geometry();
      assert.equal(quadrantMismatch(frames[0], quadrants(where, [RED, GREEN, BLUE, WHITE])), null);
      const late = frames.filter((f) => f.timestampUs > after);
      assert.ok(late.length > 0, 'no frame after the repaint');
      for (const frame of late) assert.equal(quadrantMismatch(frame, quadrants(where, [YELLOW, YELLOW, GREY, GREY])), null);
      await window.fill([RED, GREEN, BLUE, WHITE]);
    });
  });

  describe('window streams', () => {
    test('a window stream shows the window alone, and a window raised over it changes nothing', async () => {
      const window = await open({ title: 'captured', x: 60, y: 60, width: 320, height: 180, colours: [RED, GREEN, BLUE, WHITE] });
      const own = { x: 0, y: 0, width: 320, height: 180 };
      let covered = null;
      const frames = await h.collectFrames(capture, window.sourceId, { fps: 30, showCursor: false }, (items) => {
        if (items.length === 2 && covered === null) {
          covered = open({ title: 'cover', x: 100, y: 80, width: 300, height: 200, colours: [CYAN, CYAN, CYAN, CYAN] })
            .then(async (cover) => {
              await cover.raise();
              return { cover, at: capture.nowUs() };
            });
        }
        return covered !== null && items.length >= 10;
      });
      const { cover, at } = await covered;
      const before = frames[0];
      assert.deepEqual([before.width, before.height], [320, 180]);
      assert.equal(quadrantMismatch(before, quadrants(own, [RED, GREEN, BLUE, WHITE])), null);
      const later = frames.filter((f) => f.timestampUs > at);
      assert.ok(later.length > 0, 'no frame after the cover came');
      for (const frame of later) assert.ok(Buffer.compare(before.data, frame.data) === 0, `frame ${frame.sequence} changed`);
      const [screen] = await h.collectFrames(capture, display.id, { fps: 30, showCursor: false }, 1);
      const coverAt = cover.geometry();
      assert.deepEqual(h.pixelAt(screen, coverAt.x + 5, coverAt.y + 5), bgraOf(CYAN), 'the cover is not on top');
    });

    // [what happens, how, the message]
    const losses = [
      ['closed', (w) => w.close(), 'Recording stopped: The window was closed.'],
      ['minimized', (w) => w.iconify(), 'Recording stopped: The window was minimized.'],
    ];
    for (const [what, act, message] of losses) {
      test(`a captured window that is ${what} ends the stream with SOURCE_LOST`, async () => {
        const window = await open({ title: what, x: 500, y: 300, width: 200, height: 120, colours: [RED, RED, BLUE, BLUE] });
        const events = [];
        const lost = new Promise((resolve) => {
          const id = capture.startScreen(
            window.sourceId,
            { fps: 30 },
            (frame) => {
              events.push('frame');
              if (events.length === 2) act(window);
            },
            (error) => {
              events.push(error);
              resolve(id);
            },
          );
        });
        const id = await h.withTimeout(lost, 15000, `loss of the ${what} window`);
        assert.deepEqual(events.at(-1), { code: 'SOURCE_LOST', message });
        assert.equal(capture.stop(id), true);
        // Neither a closed nor a minimized window is offered any more.
        assert.equal((await capture.listSources()).find((s) => s.id === window.sourceId), undefined);
        await window.close();
      });
    }
    test('a window resized every millisecond keeps streaming; it is never taken for minimized', async () => {
      const window = await open({ title: 'resized', x: 500, y: 300, width: 200, height: 120, colours: [RED, RED, BLUE, BLUE] });
      const errors = [];
      let frames = 0;
      let framesAfter = 0;
      let resized = false;
      const id = capture.startScreen(
        window.sourceId,
        { fps: 60 },
        () => {
          frames++;
          if (resized) framesAfter++;
        },
        (error) => errors.push(error),
      );
      while (frames < 2 && errors.length === 0) await delay(10);
      for (let round = 0; round < 3 && errors.length === 0; round++) await window.resizes(600);
      resized = true;
      const deadline = Date.now() + 5000;
      while (framesAfter < 5 && errors.length === 0 && Date.now() < deadline) await delay(10);
      capture.stop(id);
      assert.deepEqual(errors, []);
      assert.ok(framesAfter >= 5, `${frames} frames in all, ${framesAfter} after the resizing`);
      await window.close();
    });
  });

  describe('thumbnails and ids', () => {
    test('a thumbnail is one bgra picture sized by fit_size', async () => {
      const window = await open({ title: 'thumb', x: 40, y: 400, width: 400, height: 200, colours: [RED, GREEN, BLUE, WHITE] });
      const small = await capture.thumbnail(window.sourceId, 200, 200);
      assert.deepEqual([small.width, small.height, small.format, small.sequence], [200, 100, 'bgra', 0]);
      assert.equal(quadrantMismatch(small, quadrants({ x: 0, y: 0, width: 400, height: 200 }, [RED, GREEN, BLUE, WHITE], 0.5)), null);
      const screen = await capture.thumbnail(display.id, 320, 0);
      assert.deepEqual([screen.width, screen.height], [320, 180]);
      await window.close();
    });

    const notOnScreen = ['x11-window-12345', 'x11-display-', 'x11-display--1', 'x11-display-4294967296', 'x11-window-x1', 'sck-display-1', 'x11-window-0'];
    for (const id of notOnScreen) {
      test(`${JSON.stringify(id)} is not on screen, for a stream and a thumbnail`, async () => {
        const expected = { code: 'GenericFailure', message: `[SOURCE_NOT_FOUND] ${id} is not on screen any more.` };
        assert.throws(() => capture.startScreen(id, {}, h.noop, h.noop), expected);
        await assert.rejects(capture.thumbnail(id, 0, 0), expected);
      });
    }

    test('a display id with a leading plus names the same display', async () => {
      const number = display.id.slice('x11-display-'.length);
      const picture = await capture.thumbnail(`x11-display-+${number}`, 64, 0);
      assert.deepEqual([picture.width, picture.height], [64, 36]);
    });
  });

  describe('cursor', () => {
    test('showCursor draws the pointer where it is; without it the picture is untouched', async () => {
      const window = await open({ title: 'pointer', x: 400, y: 200, width: 200, height: 200, colours: [GREY, GREY, GREY, GREY] });
      const at = window.geometry();
      const px = at.x + 100;
      const py = at.y + 100;
      const moved = spawnSync('xdotool', ['mousemove', String(px), String(py)], { env: toolEnv(desktop.env) });
      assert.equal(moved.status, 0, String(moved.stderr));
      // [showCursor, format, whether the pointer shows]
      const cases = [
        [true, 'bgra', true],
        [false, 'bgra', false],
        [true, 'nv12', true],
      ];
      for (const [showCursor, format, shows] of cases) {
        const [frame] = await h.collectFrames(capture, display.id, { fps: 30, showCursor, format }, 1);
        // Pixels around the pointer that differ from the window's grey (luma for nv12).
        let changed = 0;
        for (let y = py - 20; y < py + 20; y++) {
          for (let x = px - 20; x < px + 20; x++) {
            if (format === 'bgra') {
              if (h.pixelAt(frame, x, y).some((v, i) => v !== bgraOf(GREY)[i])) changed++;
            } else if (frame.data[y * frame.width + x] !== frame.data[(at.y + 5) * frame.width + at.x + 5]) {
              changed++;
            }
          }
        }
        assert.equal(changed > 0, shows, `showCursor ${showCursor} ${format}: ${changed} pixels changed`);
      }
    });
    test('the cursor hotspot lands on the pointer to the pixel, in display and window streams', async () => {
      const window = await open({ title: 'hotspot', x: 300, y: 240, width: 200, height: 160, colours: [GREY, GREY, GREY, GREY] });
      await window.knownCursor();
      const at = window.geometry();
      const [px, py] = [at.x + 61, at.y + 47];
      const moved = spawnSync('xdotool', ['mousemove', String(px), String(py)], { env: toolEnv(desktop.env) });
      assert.equal(moved.status, 0, String(moved.stderr));
      const green = bgraOf(GREEN);
      const grey = bgraOf(GREY);
      // [source, where the pointer is in its frames]
      const cases = [
        [display.id, [px, py]],
        [window.sourceId, [px - at.x, py - at.y]],
      ];
      for (const [sourceId, [x0, y0]] of cases) {
        const [frame] = await h.collectFrames(capture, sourceId, { fps: 30, showCursor: true }, 1);
        // The cursor's 3 × 3 green block is centred on its hotspot; around it, the window's grey.
        for (let y = y0 - 3; y <= y0 + 3; y++) {
          for (let x = x0 - 3; x <= x0 + 3; x++) {
            const onDot = Math.abs(x - x0) <= 1 && Math.abs(y - y0) <= 1;
            assert.deepEqual(h.pixelAt(frame, x, y), onDot ? green : grey, `${sourceId} at (${x}, ${y})`);
          }
        }
      }
      await window.close();
    });
  });

  describe('window exclusion by cover-up', () => {
    test('an excluded window never shows, from the first frame and after it moves; including it brings it back', async () => {
      const hidden = await open({ title: 'secret', x: 300, y: 200, width: 240, height: 160, colours: [MAGENTA, CYAN, CYAN, MAGENTA] });
      const atStart = hidden.geometry();
      assert.equal(capture.excludeWindow(BigInt(hidden.id)), true);
      const steps = [];
      const frames = await h.collectFrames(capture, display.id, { fps: 30, showCursor: false }, (items) => {
        const n = items.length;
        if (n === 2) steps.push(hidden.move(700, 400).then(() => ({ movedAt: capture.nowUs(), at: hidden.geometry() })));
        if (n === 8) steps.push(hidden.move(20, 30).then(() => ({ movedAt: capture.nowUs(), at: hidden.geometry() })));
        return n >= 16 && steps.length === 2;
      });
      const moves = await Promise.all(steps);
      for (const frame of frames) {
        assert.equal(countColour(frame, MAGENTA) + countColour(frame, CYAN), 0, `frame ${frame.sequence} shows the window`);
      }
      const black = [0, 0, 0, 255];
      assert.deepEqual(h.pixelAt(frames[0], atStart.x + 10, atStart.y + 10), black);
      for (const { movedAt, at } of moves) {
        const later = frames.filter((f) => f.timestampUs > movedAt);
        assert.ok(later.length > 0, 'no frame after a move');
        for (const frame of later.slice(0, 1)) {
          assert.deepEqual(h.pixelAt(frame, at.x + at.width / 2, at.y + at.height / 2), black);
        }
      }
      assert.equal(capture.includeWindow(BigInt(hidden.id)), true);
      const [shown] = await h.collectFrames(capture, display.id, { fps: 30, showCursor: false }, 1);
      assert.ok(countColour(shown, MAGENTA) > 0, 'the included window is still hidden');
      await hidden.close();
    });

    test('only the visible part is covered: a window stacked above keeps its pixels', async () => {
      const hidden = await open({ title: 'under', x: 100, y: 100, width: 300, height: 200, colours: [MAGENTA, MAGENTA, MAGENTA, MAGENTA] });
      const above = await open({ title: 'above', x: 250, y: 150, width: 300, height: 200, colours: [GREEN, GREEN, GREEN, GREEN] });
      await above.raise();
      capture.excludeWindow(BigInt(hidden.id));
      const [frame] = await h.collectFrames(capture, display.id, { fps: 30, showCursor: false }, 1);
      capture.includeWindow(BigInt(hidden.id));
      const a = above.geometry();
      assert.equal(countColour(frame, MAGENTA), 0);
      assert.equal(quadrantMismatch(frame, quadrants(a, [GREEN, GREEN, GREEN, GREEN])), null);
      await above.close();
      await hidden.close();
    });
  });

  describe('monitors', () => {
    const xrandr = (...args) => {
      const run = spawnSync('xrandr', args, { env: toolEnv(desktop.env), encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 0, `xrandr ${args.join(' ')}: ${run.stderr}`);
    };
    test('a monitor added is listed and streamed; removed, its stream ends with SOURCE_LOST', async () => {
      const client = await open({ title: 'monitors', x: 700, y: 100, width: 200, height: 200, colours: [BLUE, BLUE, BLUE, BLUE] });
      xrandr('--setmonitor', 'TESSORIN-RIGHT', '640/160x720/180+640+0', 'none');
      const listed = await capture.listSources();
      const right = listed.find((s) => s.kind === 'display' && s.name === 'TESSORIN-RIGHT');
      assert.ok(right, `the new monitor is not listed: ${JSON.stringify(listed)}`);
      assert.deepEqual([right.x, right.y, right.width, right.height], [640, 0, 640, 720]);
      const events = [];
      const lost = new Promise((resolve) => {
        const id = capture.startScreen(
          right.id,
          { fps: 30, showCursor: false },
          (frame) => {
            events.push(frame);
            if (events.length === 2) xrandr('--delmonitor', 'TESSORIN-RIGHT');
          },
          (error) => {
            events.push(error);
            resolve(id);
          },
        );
      });
      const id = await h.withTimeout(lost, 15000, 'loss of the monitor');
      capture.stop(id);
      const first = events[0];
      assert.deepEqual([first.width, first.height], [640, 720]);
      const g = client.geometry();
      assert.deepEqual(h.pixelAt(first, g.x - 640 + 10, g.y + 10), bgraOf(BLUE));
      assert.deepEqual(events.at(-1), { code: 'SOURCE_LOST', message: 'Recording stopped: The display was disconnected.' });
      await client.close();
    });
  });
});

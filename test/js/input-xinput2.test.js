'use strict';
// The xinput2 backend against a private Xvfb: moves, clicks, scrolls and keys sent through XTest
// (xdotool) arrive as the right records in order. Moves are relative because a warped pointer
// makes no raw motion.
delete process.env.TESSORIN_INPUT_MOCK;

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startDesktop, desktopSkipReason, toolEnv } = require('./desktop-servers');
const { runFixture, describeRun } = require('./helpers.js');

const skip =
  desktopSkipReason({
    extra: [
      ['xdotool', 'xdotool'],
      ['xmodmap', 'x11-xserver-utils'],
    ],
  }) ?? false;

// A keycode Xvfb's keymap leaves free, given a non-ASCII keysym for the test.
const SPARE_KEYCODE = 200;

describe('xinput2 on a private X server', { skip }, () => {
  let desktop;
  let input;
  before(async () => {
    desktop = await startDesktop();
    Object.assign(process.env, desktop.env);
    input = require('../../input.js');
  });
  after(() => desktop?.stop());

  const x = (program, ...args) => execFileSync(program, args, { env: toolEnv(desktop.env) });
  const pointer = () => {
    const out = x('xdotool', 'getmouselocation', '--shell').toString();
    return { x: Number(/X=(\d+)/.exec(out)[1]), y: Number(/Y=(\d+)/.exec(out)[1]) };
  };

  // Starts a session and collects until a batch satisfies `done`. `act(events)` runs after every
  // batch, with all events so far; the first batch is the cursor's position.
  function record(options, act, done) {
    return new Promise((resolve, reject) => {
      const events = [];
      const timer = setTimeout(() => finish(new Error(`not done after 20 s: ${JSON.stringify(events)}`)), 20000);
      const finish = (error) => {
        clearTimeout(timer);
        input.stop(id);
        if (error) reject(error);
        else resolve(events);
      };
      const id = input.start(
        options,
        (batch) => {
          assert.ok(batch.length > 0);
          for (let i = 1; i < batch.length; i++) assert.ok(batch[i - 1].timestampUs <= batch[i].timestampUs);
          events.push(...batch);
          act(events);
          if (done(events)) finish();
        },
        (error) => finish(new Error(`${error.code} ${error.message}`)),
      );
    });
  }

  const shape = (event) => {
    const out = { kind: event.kind };
    if (event.kind === 'down' || event.kind === 'up') out.button = event.button;
    if (event.kind === 'scroll') Object.assign(out, { dx: event.dx, dy: event.dy });
    if (event.kind === 'key') out.key = event.key;
    return out;
  };

  it('reports the backend and grants what X11 lets it read', () => {
    assert.equal(input.backend(), 'xinput2');
    assert.equal(input.permissionStatus(), 'granted');
    assert.equal(input.requestPermission(), 'granted');
  });

  it('reports relative moves at the sampled position, then clicks and scroll steps in order', async () => {
    const start = pointer();
    const events = await record(
      { hz: 60 },
      (so_far) => {
        if (so_far.length === 1) x('xdotool', 'mousemove_relative', '--sync', '--', '30', '20');
        // Clicks only once the move is reported: a click at the new spot before the next sample
        // would make the move unnecessary.
        if (so_far.length === 2 && so_far[1].kind === 'move') {
          x('xdotool', 'click', '1', 'click', '3', 'click', '2', 'click', '9');
          x('xdotool', 'click', '4', 'click', '5', 'click', '6', 'click', '7');
        }
      },
      (so_far) => so_far.filter((event) => event.kind === 'scroll').length >= 4,
    );
    const moved = { x: start.x + 30, y: start.y + 20 };
    assert.deepEqual(events[0], { ...events[0], kind: 'move', x: start.x, y: start.y });
    const afterFirst = events.slice(1);
    // The move to the new spot comes before the clicks at that spot, and nothing else moves.
    assert.deepEqual(
      afterFirst.map(shape),
      [
        { kind: 'move' },
        { kind: 'down', button: 0 },
        { kind: 'up', button: 0 },
        { kind: 'down', button: 1 },
        { kind: 'up', button: 1 },
        { kind: 'down', button: 2 },
        { kind: 'up', button: 2 },
        { kind: 'down', button: 2 },
        { kind: 'up', button: 2 },
        { kind: 'scroll', dx: 0, dy: -1 },
        { kind: 'scroll', dx: 0, dy: 1 },
        { kind: 'scroll', dx: -1, dy: 0 },
        { kind: 'scroll', dx: 1, dy: 0 },
      ],
      JSON.stringify(events),
    );
    for (const event of afterFirst) assert.deepEqual({ x: event.x, y: event.y }, moved);
    for (let i = 1; i < events.length; i++) assert.ok(events[i - 1].timestampUs <= events[i].timestampUs);
  });

  it('names keys with their modifiers, shifted and non-ASCII ones included, only when keys are asked for', async () => {
    x('xmodmap', '-e', `keycode ${SPARE_KEYCODE} = eacute Eacute`);
    const keys = () =>
      x('xdotool', 'key', 'a', 'shift+4', 'ctrl+alt+Delete', 'super+Left', 'Return', 'F5', 'eacute', 'shift+eacute');
    const events = await record(
      { hz: 60, keys: true },
      (so_far) => so_far.length === 1 && keys(),
      (so_far) => so_far.filter((event) => event.kind === 'key').length >= 7,
    );
    assert.deepEqual(
      events.filter((event) => event.kind === 'key').map((event) => event.key),
      // F5 has no name; é is named by its upper case, shifted or not.
      ['A', '⇧4', '⌃⌥Delete', '⌘←', 'Enter', 'É', '⇧É'],
      JSON.stringify(events),
    );
  });

  it('follows a keymap changed while the session runs', async () => {
    const events = await record(
      { hz: 60, keys: true },
      (so_far) => {
        if (so_far.length !== 1) return;
        x('xmodmap', '-e', `keycode ${SPARE_KEYCODE + 1} = oslash Oslash`);
        x('xdotool', 'key', 'oslash');
      },
      (so_far) => so_far.some((event) => event.kind === 'key'),
    );
    assert.deepEqual(
      events.filter((event) => event.kind === 'key').map((event) => event.key),
      ['Ø'],
    );
  });

  it('reports no keys unless asked', async () => {
    const events = await record(
      { hz: 60 },
      (so_far) => so_far.length === 1 && x('xdotool', 'key', 'a', 'b', 'click', '1'),
      (so_far) => so_far.some((event) => event.kind === 'up'),
    );
    assert.equal(events.filter((event) => event.kind === 'key').length, 0);
  });

  it('names the library that is missing', async () => {
    // A broken stand-in found first on the library path: the loader refuses it.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-nolib-'));
    try {
      fs.writeFileSync(path.join(dir, 'libxcb-xinput.so.0'), 'not a library');
      const run = await runFixture('input-start-once.js', {
        env: { ...desktop.env, LD_LIBRARY_PATH: dir },
      });
      assert.equal(run.code, 0, describeRun(run));
      assert.match(run.result.error, /^\[NOT_AVAILABLE\] libxcb-xinput\.so\.0 could not be loaded \(.*\)\. Install libxcb-xinput0/);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('xinput2 when the X server goes away', { skip }, () => {
  it('ends the session with SOURCE_LOST', async () => {
    const desktop = await startDesktop();
    try {
      Object.assign(process.env, desktop.env);
      const input = require('../../input.js');
      const error = await new Promise((resolve) => {
        const id = input.start(
          { hz: 60 },
          () => desktop.stop(),
          (record) => {
            input.stop(id);
            resolve(record);
          },
        );
      });
      assert.deepEqual(error, { code: 'SOURCE_LOST', message: 'Input stopped: The X server went away.' });
    } finally {
      await desktop.stop();
    }
  });
});

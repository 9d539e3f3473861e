'use strict';
// Drives the tests' X client (test/x11/paint_window.cpp): a window of four solid quadrants in
// known colours that can be repainted, moved, raised, minimized or closed on request. Every
// command resolves once the server has carried it out.

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir } = require('./helpers.js');
const { toolEnv, launch, lineReader } = require('./desktop-servers.js');

const clientPath = path.join(buildDir, 'test', 'cpp', 'x11_paint_window');

// A line for `skip` when the client was not built (no XCB headers), else false.
function paintClientSkipReason() {
  return fs.existsSync(clientPath)
    ? false
    : `needs ${clientPath}, built with the tests when the XCB headers are installed: apt-get install libxcb1-dev`;
}

const hex = (colour) => colour.toString(16).padStart(6, '0');

// Opens a window titled `title` at (x, y), width × height, quadrants [topLeft, topRight,
// bottomLeft, bottomRight] as 0xRRGGBB numbers.
async function openPaintWindow(env, { title, x, y, width, height, colours }) {
  const child = launch(clientPath, [title, x, y, width, height, ...colours.map(hex)].map(String), {
    env: toolEnv(env),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const nextLine = lineReader(child);
  // The client's next line; once it has exited (or says nothing in time), why, as the answer.
  const nextAnswer = (timeoutMs) => nextLine(undefined, timeoutMs).catch((error) => error.message);

  const first = await nextAnswer();
  const match = /^window (\d+)$/.exec(first);
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`the paint client did not open its window: ${first}`);
  }
  const id = Number(match[1]);
  const command = async (line) => {
    child.stdin.write(`${line}\n`);
    const answer = await nextAnswer();
    if (!answer.startsWith('ok')) throw new Error(`paint client: ${line} -> ${answer}`);
  };
  return {
    id,
    sourceId: `x11-window-${id}`,
    fill: (c) => command(`fill ${c.map(hex).join(' ')}`),
    checker: (c1, c2) => command(`checker ${hex(c1)} ${hex(c2)}`),
    knownCursor: () => command('cursor'),
    move: (nx, ny) => command(`move ${nx} ${ny}`),
    raise: () => command('raise'),
    iconify: () => command('iconify'),
    resizes: (count) => command(`resizes ${count}`),
    // Grabs the server for `seconds`; resolves once the grab is held, with a promise of its end.
    grab: async (seconds) => {
      child.stdin.write(`grab ${seconds}\n`);
      const held = await nextAnswer();
      if (held !== 'grabbed') throw new Error(`paint client: grab -> ${held}`);
      return { released: nextAnswer(seconds * 1000 + 10000) };
    },
    // Sets an 8-bit text property to `bytes` (a Buffer) of the given type; null deletes it.
    setText: (property, type, bytes) => command(`text ${property} ${type} ${bytes ? bytes.toString('hex') : '-'}`),
    // Where the window is on the root, as xwininfo reports it.
    geometry: () => {
      const out = spawnSync('xwininfo', ['-id', String(id)], { env: toolEnv(env), encoding: 'utf8' });
      const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out.stdout)[1]);
      return {
        x: read('Absolute upper-left X'),
        y: read('Absolute upper-left Y'),
        width: read('Width'),
        height: read('Height'),
      };
    },
    close: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.end('quit\n');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await child.exited;
        clearTimeout(timer);
      }
    },
  };
}

module.exports = { openPaintWindow, paintClientSkipReason, clientPath };

'use strict';
// The pipewire backend on the Wayland test desktop (test/js/wayland-servers.js): real PipeWire and
// WirePlumber, the fake ScreenCast portal and the screen producer whose picture is known, so
// frames are checked pixel by pixel. The backend is chosen when the addon loads, so every case
// runs the addon in a fresh process (test/js/fixtures/pipewire-session.js), with WAYLAND_DISPLAY
// set, the private bus and PipeWire, and no X display.
//
// Without a portal the backend is not 'pipewire': with WAYLAND_DISPLAY set and no X display, the
// x11 backend is chosen and refuses to start with NOT_AVAILABLE (it names the Wayland session);
// a portal that leaves after the backend was chosen makes the start fail with NOT_AVAILABLE.

const path = require('node:path');
const { spawn } = require('node:child_process');
const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers.js');
const { startWaylandServers, waylandSkipReason, producerPixel } = require('./wayland-servers.js');

const skip = waylandSkipReason();
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Generous bounds for a slow machine or a sanitizer build; none is a speed requirement.
const FIRST_FRAME_MS = 20000;
const EVENT_MS = 20000;
// The backend gives up on a format after 3 s; the bound leaves room for a slow machine.
const FORMAT_LIMIT_MS = 20000;
// stop while the dialog is open closes the portal session and returns; nothing waits for a user.
const PROMPT_STOP_MS = 5000;

const DEFAULT_PORTAL = { response: 0, hold: false, sourceTypes: 3, restricted: false };

// The fixture in a fresh node on the test desktop: send(command), next(event) for the next event
// of that name not yet taken, all(event) for every one so far, close().
function openSession(servers, env = {}) {
  const childEnv = { ...process.env, ...servers.env, TESSORIN_BUILD_DIR: h.buildDir, ...env };
  for (const name of Object.keys(childEnv)) {
    if (name.startsWith('TESSORIN_CAPTURE_') || name === 'DISPLAY' || childEnv[name] === null) delete childEnv[name];
  }
  const child = spawn(process.execPath, [path.join(__dirname, 'fixtures', 'pipewire-session.js')], {
    env: childEnv,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const events = [];
  const taken = new Set();
  const waiting = [];
  let stderr = '';
  let buffered = '';
  child.stderr.on('data', (data) => (stderr = (stderr + data).slice(-4000)));
  child.stdout.on('data', (data) => {
    buffered += data;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      events.push(JSON.parse(buffered.slice(0, end)));
      buffered = buffered.slice(end + 1);
    }
    for (const w of [...waiting]) w.check();
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const describeChild = () => `events: ${JSON.stringify(events.filter((e) => e.event !== 'frame'))}; stderr: ${stderr}`;
  const session = {
    events,
    send: (command) => child.stdin.write(`${JSON.stringify(command)}\n`),
    all: (name) => events.filter((e) => e.event === name),
    // The next `name` event (any of the names, for an array) not taken yet.
    next(name, timeoutMs = EVENT_MS) {
      const names = [name].flat();
      return new Promise((resolve, reject) => {
        const entry = {
          check() {
            const index = events.findIndex((e, i) => !taken.has(i) && names.includes(e.event));
            if (index < 0) return;
            taken.add(index);
            clearTimeout(timer);
            waiting.splice(waiting.indexOf(entry), 1);
            resolve(events[index]);
          },
        };
        const timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(entry), 1);
          reject(new Error(`no ${names.join('/')} event after ${timeoutMs} ms; ${describeChild()}`));
        }, timeoutMs);
        waiting.push(entry);
        entry.check();
      });
    },
    // Frames until `count` more have come.
    async frames(count, timeoutMs = FIRST_FRAME_MS) {
      const got = [];
      while (got.length < count) got.push(await session.next(['frame', 'error'], timeoutMs));
      const error = got.find((e) => e.event === 'error');
      assert.equal(error, undefined, `an error record among the frames: ${JSON.stringify(error)}`);
      return got;
    },
    describe: describeChild,
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        session.send({ do: 'exit' });
        const gone = await Promise.race([exited.then(() => true), delay(5000).then(() => false)]);
        if (!gone) {
          child.kill('SIGKILL');
          await exited;
        }
      }
    },
  };
  return session;
}

// Opens a session on the test desktop and checks that the pipewire backend was chosen.
async function pipewireSession(servers) {
  const session = openSession(servers);
  const loaded = await session.next('loaded');
  assert.equal(loaded.backend, 'pipewire', session.describe());
  return session;
}

// Starts `source` and resolves with the start event ('started' or 'startFailed').
async function start(session, source, options = {}, extra = {}) {
  session.send({ do: 'start', source, options, ...extra });
  return session.next(['started', 'startFailed']);
}

async function stop(session, how = 'stop') {
  session.send({ do: how });
  return session.next('stopped');
}

function assertIncreasing(values, what) {
  for (let i = 1; i < values.length; i++) {
    assert.ok(values[i] > values[i - 1], `${what} goes ${values[i - 1]} then ${values[i]}`);
  }
}

// BT.709 limited-range luma of a producer bar, as the backends' conversion computes it.
const lumaOfBar = (bar) => {
  const [b, g, r] = producerPixel(Math.floor(((2 * bar + 1) * 1920) / 16), 0, 1920, 1080);
  return ((63 * b + 629 * g + 187 * r + 512) >> 10) + 16;
};

describe('pipewire capture through the ScreenCast portal', { skip }, () => {
  let servers;
  let session;
  let producerChanged = false;
  before(async () => (servers = await startWaylandServers()));
  after(() => servers?.stop());
  afterEach(async () => {
    await session?.close();
    session = undefined;
    await servers.portal.start();
    await servers.portal.set(DEFAULT_PORTAL);
    if (producerChanged) await servers.producer.restart();
    producerChanged = false;
  });

  test('chosen with the portal; lists the portal sources; permission granted; keeps but cannot cut out exclusions; no thumbnails', async () => {
    session = await pipewireSession(servers);
    assert.deepEqual(session.all('loaded')[0].capabilities, { windowExclusion: false });
    session.send({ do: 'list' });
    const { sources } = await session.next('sources');
    assert.deepEqual(
      sources.map((s) => [s.id, s.kind, s.x, s.y, s.width, s.height, s.scale, s.primary]),
      [
        ['portal-screen', 'display', 0, 0, 0, 0, 1, true],
        ['portal-window', 'window', 0, 0, 0, 0, 1, false],
      ],
    );
    for (const source of sources) assert.deepEqual(Object.keys(source).sort(), [...h.SOURCE_KEYS].sort());
    for (const [source, reason] of [
      ['portal-screen', 'NOT_AVAILABLE'],
      ['portal-window', 'NOT_AVAILABLE'],
      ['no-such-source', 'SOURCE_NOT_FOUND'],
    ]) {
      session.send({ do: 'thumbnail', source });
      const answer = await session.next(['thumbnail', 'thumbnailFailed']);
      assert.equal(answer.reason, reason, `${source}: ${JSON.stringify(answer)}`);
      assert.match(answer.message, /\w+ \w+ \w+/, 'a sentence');
    }
    assert.equal((await start(session, 'no-such-source')).reason, 'SOURCE_NOT_FOUND');
    // The dialog at each start is the consent: nothing to ask beforehand, and no dialog for it.
    const dialogs = (await servers.portal.state()).dialogs;
    session.send({ do: 'permission' });
    const permission = await session.next('permission');
    assert.deepEqual([permission.status, permission.requested], ['granted', 'granted']);
    assert.equal((await servers.portal.state()).dialogs, dialogs);
    // Exclusions are kept (and read back) though nothing is cut out.
    session.send({ do: 'exclude', window: '5' });
    assert.deepEqual(await session.next('excluded'), { event: 'excluded', added: true, windows: ['5'] });

    // After a stream, the screen source has its size.
    assert.equal((await start(session, 'portal-screen', { format: 'bgra' })).event, 'started');
    await session.frames(1);
    await stop(session);
    session.send({ do: 'list' });
    const screen = (await session.next('sources')).sources.find((s) => s.id === 'portal-screen');
    assert.deepEqual([screen.width, screen.height], [1920, 1080]);
  });

  test('a portal without window selection lists the screen alone', async () => {
    await servers.portal.set({ sourceTypes: 1 });
    session = await pipewireSession(servers);
    session.send({ do: 'list' });
    assert.deepEqual(
      (await session.next('sources')).sources.map((s) => s.id),
      ['portal-screen'],
    );
  });

  test('1080p at 60 fps: every pixel of the picture, sequences rising', async () => {
    session = await pipewireSession(servers);
    const before = await servers.portal.state();
    assert.equal((await start(session, 'portal-screen', { format: 'bgra', fps: 60 })).event, 'started');
    const frames = await session.frames(120);
    await stop(session);
    for (const frame of frames) {
      assert.deepEqual([frame.width, frame.height, frame.format, frame.bytes], [1920, 1080, 'bgra', 1920 * 1080 * 4]);
      assert.equal(frame.mismatch, null, `frame ${frame.sequence}`);
    }
    assertIncreasing(frames.map((f) => f.sequence), 'the frame sequence');
    assertIncreasing(frames.map((f) => f.producerSequence), "the producer's frame number");
    const state = await servers.portal.state();
    assert.equal(state.dialogs, before.dialogs + 1);
    // showCursor defaults to true: the cursor embedded in the picture.
    assert.deepEqual(state.lastSelection, { types: 1, cursor_mode: 2, persist_mode: 2, restore_token: false });
  });

  test('scaled to maxWidth, and NV12 with the luma of each bar', async () => {
    session = await pipewireSession(servers);
    await start(session, 'portal-screen', { format: 'bgra', maxWidth: 960 }, { scaled: true });
    for (const frame of await session.frames(10)) {
      assert.deepEqual([frame.width, frame.height], [960, 540]);
      assert.equal(frame.mismatch, null);
    }
    await stop(session);
    await start(session, 'portal-screen', { format: 'nv12' });
    for (const frame of await session.frames(10)) {
      assert.deepEqual([frame.width, frame.height, frame.format, frame.bytes], [1920, 1080, 'nv12', (1920 * 1080 * 3) / 2]);
      assert.deepEqual(frame.barLuma, Array.from({ length: 8 }, (_, bar) => lumaOfBar(bar)));
    }
    await stop(session);
  });

  test('showCursor asks for the cursor in the picture; the window source selects windows', async () => {
    session = await pipewireSession(servers);
    for (const [source, showCursor, types, cursorMode] of [
      ['portal-screen', true, 1, 2],
      ['portal-window', false, 2, 1],
    ]) {
      assert.equal((await start(session, source, { showCursor })).event, 'started');
      await session.frames(1);
      await stop(session);
      const { lastSelection } = await servers.portal.state();
      assert.deepEqual([lastSelection.types, lastSelection.cursor_mode], [types, cursorMode], source);
    }
  });

  test('a resize mid-stream: the session goes on at the new size', async () => {
    producerChanged = true;
    session = await pipewireSession(servers);
    await start(session, 'portal-screen', { format: 'bgra' });
    const early = await session.frames(10);
    await servers.producer.resize(1280, 720);
    // Frames of the old size may still be on their way; then the new size, and it stays.
    let frame;
    do frame = (await session.frames(1))[0];
    while (frame.width === 1920);
    const late = [frame, ...(await session.frames(10))];
    await stop(session);
    for (const f of late) {
      assert.deepEqual([f.width, f.height], [1280, 720]);
      assert.equal(f.mismatch, null);
    }
    assert.equal(session.all('error').length, 0);
    assertIncreasing([...early, ...late].map((f) => f.sequence), 'the frame sequence');
  });

  test('the producer killed: SOURCE_LOST once, also when the portal then closes the session', async () => {
    producerChanged = true;
    session = await pipewireSession(servers);
    await start(session, 'portal-screen', { format: 'bgra' });
    await session.frames(5);
    await servers.producer.kill();
    const lost = await session.next('error');
    assert.equal(lost.code, 'SOURCE_LOST', lost.message);
    // What the real portal does when the compositor's stream ends.
    await servers.portal.closeSessions();
    await delay(1000);
    assert.deepEqual(session.all('error').map((e) => e.code), ['SOURCE_LOST']);
    assert.equal((await stop(session)).event, 'stopped');
  });

  test('Session::Closed alone ends the stream with SOURCE_LOST once', async () => {
    session = await pipewireSession(servers);
    await start(session, 'portal-screen', { format: 'bgra' });
    await session.frames(5);
    assert.deepEqual(await servers.portal.closeSessions(), { closed: 1 });
    const lost = await session.next('error');
    assert.equal(lost.code, 'SOURCE_LOST', lost.message);
    await delay(500);
    assert.equal(session.all('error').length, 1);
  });

  // [dialog response, the error record's code]
  for (const [response, code] of [
    [1, 'PERMISSION_DENIED'],
    [2, 'FAILED'],
  ]) {
    test(`a dialog that ends with response ${response} gives ${code}, once and without frames`, async () => {
      await servers.portal.set({ response });
      session = await pipewireSession(servers);
      assert.equal((await start(session, 'portal-screen')).event, 'started', 'the session exists before the dialog');
      const error = await session.next('error');
      assert.equal(error.code, code);
      assert.match(error.message, /\w+ \w+ \w+/);
      await delay(500);
      assert.equal(session.all('error').length, 1);
      assert.equal(session.all('frame').length, 0);
    });
  }

  test('a producer that offers DMA-BUF alone: FAILED naming the format problem', async () => {
    producerChanged = true;
    await servers.producer.restart({ dmabufOnly: true });
    session = await pipewireSession(servers);
    assert.equal((await start(session, 'portal-screen')).event, 'started');
    const error = await session.next('error', FORMAT_LIMIT_MS);
    assert.equal(error.code, 'FAILED');
    assert.match(error.message, /format/i);
    assert.equal(session.all('frame').length, 0);
  });

  test('no portal on the bus: not the pipewire backend, and the start is NOT_AVAILABLE', async () => {
    await servers.portal.stop();
    session = openSession(servers);
    const loaded = await session.next('loaded');
    assert.notEqual(loaded.backend, 'pipewire');
    const refused = await start(session, 'portal-screen');
    assert.deepEqual([refused.event, refused.reason], ['startFailed', 'NOT_AVAILABLE'], refused.message);
  });

  test('the portal gone after the backend was chosen: the start is NOT_AVAILABLE', async () => {
    session = await pipewireSession(servers);
    await servers.portal.stop();
    const refused = await start(session, 'portal-screen');
    assert.deepEqual([refused.event, refused.reason], ['startFailed', 'NOT_AVAILABLE'], refused.message);
  });

  test('through a connection restricted to the streamed node', async () => {
    await servers.portal.set({ restricted: true });
    session = await pipewireSession(servers);
    await start(session, 'portal-screen', { format: 'bgra' });
    for (const frame of await session.frames(10)) assert.equal(frame.mismatch, null);
    await stop(session);
  });

  test('a second and third start of a kind reuse the choice without a dialog; the other kind asks', async () => {
    session = await pipewireSession(servers);
    const dialogs = async () => (await servers.portal.state()).dialogs;
    const first = await dialogs();
    for (const round of [1, 2, 3]) {
      assert.equal((await start(session, 'portal-screen', { format: 'bgra' })).event, 'started');
      await session.frames(3);
      await stop(session);
      assert.equal(await dialogs(), first + 1, `after start ${round}`);
      if (round > 1) assert.equal((await servers.portal.state()).lastSelection.restore_token, true);
    }
    assert.equal((await servers.portal.state()).restored, 2);
    await start(session, 'portal-window', { format: 'bgra' });
    await session.frames(1);
    await stop(session);
    assert.equal(await dialogs(), first + 2, 'the window kind has no choice kept yet');
  });

  for (const how of ['stop', 'stopAsync']) {
    test(`${how} while the dialog is open closes the portal session and returns promptly`, async () => {
      await servers.portal.set({ hold: true });
      session = await pipewireSession(servers);
      const before = await servers.portal.state();
      assert.equal((await start(session, 'portal-screen')).event, 'started');
      for (let i = 0; (await servers.portal.state()).openDialogs !== 1; i++) {
        assert.ok(i < 400, 'the dialog opens');
        await delay(25);
      }
      const stopped = await stop(session, how);
      assert.equal(stopped.result, true);
      assert.ok(stopped.ms < PROMPT_STOP_MS, `${how} took ${stopped.ms} ms`);
      // Session.Close comes over the bus, the state over the portal's stdin: allow for the order.
      let after;
      for (let i = 0; (after = await servers.portal.state()).openDialogs !== 0; i++) {
        assert.ok(i < 400, 'the dialog closes');
        await delay(25);
      }
      assert.equal(after.closedByClient, before.closedByClient + 1, 'Session.Close reached the portal');
      await delay(300);
      assert.equal(session.all('frame').length, 0);
    });
  }
});

'use strict';
// The Wayland test desktop itself, without the capture addon: a bare application (the portal
// client and frame copier in test/wayland/) gets the producer's stream through the fake portal,
// the portal's controls do what the capture tests rely on, and the servers run without realtime
// scheduling and are all gone after stop().

const fs = require('node:fs');
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startWaylandServers, waylandSkipReason, producerPixel } = require('./wayland-servers.js');

const skip = waylandSkipReason();
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The centre pixel of each bar as the copier prints it: hex bytes in the producer's memory order.
function expectedBars(width, height, format) {
  return Array.from({ length: 8 }, (_, bar) => {
    const [b, g, r, a] = producerPixel(Math.floor(((2 * bar + 1) * width) / 16), Math.floor(height / 2), width, height);
    const bytes = format.startsWith('RGB') ? [r, g, b, a] : [b, g, r, a];
    return bytes.map((v) => v.toString(16).padStart(2, '0')).join('');
  });
}

// The scheduling policy of every thread of a process (0 is SCHED_OTHER).
function threadPolicies(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).map((tid) => {
    const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[38]);
  });
}

async function until(what, check, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not after ${timeoutMs} ms`);
    await delay(25);
  }
}

describe('the Wayland test desktop', { skip }, () => {
  let servers;
  before(async () => (servers = await startWaylandServers()));
  after(() => servers?.stop());

  test('a bare application gets the producer picture and sequence through the portal', async () => {
    const before = await servers.portal.state();
    const run = await servers.copyThroughPortal({ seconds: 1 });
    assert.equal(run.code, 0, run.stderr);
    const { report } = run;
    assert.deepEqual([report.format, report.width, report.height], ['BGRx', 1920, 1080]);
    assert.ok(report.frames > 0);
    assert.equal(report.mismatches, 0, 'every picture spells its header sequence');
    assert.deepEqual(report.bars, expectedBars(1920, 1080, 'BGRx'));
    const after = await servers.portal.state();
    assert.equal(after.dialogs, before.dialogs + 1);
    assert.equal(after.sessions, 0, 'the client closed its session');
  });

  test('a restricted connection sees the streamed node alone, and streams it', async () => {
    await servers.portal.set({ restricted: true });
    try {
      const run = await servers.copyThroughPortal({ seconds: 0.5, listNodes: true });
      assert.equal(run.code, 0, run.stderr);
      assert.deepEqual(run.nodes, [servers.producer.nodeId]);
      assert.ok(run.report.frames > 0);
    } finally {
      await servers.portal.set({ restricted: false });
    }
    const open = await servers.copyThroughPortal({ seconds: 0.2, listNodes: true });
    assert.ok(open.nodes.length > 1, `unrestricted, more is visible: ${open.nodes}`);
  });

  test('a cancelled dialog ends the request with response 1 and the session', async () => {
    await servers.portal.set({ response: 1 });
    try {
      const run = await servers.copyThroughPortal();
      assert.equal(run.code, 3);
      assert.match(run.stderr, /Start: response 1/);
      assert.equal((await servers.portal.state()).sessions, 0);
    } finally {
      await servers.portal.set({ response: 0 });
    }
  });

  test('a held dialog stays open until released', async () => {
    await servers.portal.set({ hold: true });
    try {
      const running = servers.copyThroughPortal({ seconds: 0.2, warmUp: 5 });
      const before = await until('an open dialog', async () => {
        const state = await servers.portal.state();
        return state.openDialogs === 1 && state;
      });
      await delay(200);
      assert.equal((await servers.portal.state()).openDialogs, 1, 'still open');
      assert.deepEqual(await servers.portal.release(), { released: 1 });
      const run = await running;
      assert.equal(run.code, 0, run.stderr);
      assert.equal((await servers.portal.state()).dialogs, before.dialogs);
    } finally {
      await servers.portal.set({ hold: false });
    }
  });

  test('an RGBx producer resized mid-stream renegotiates without a wrong picture', async () => {
    await servers.producer.restart({ size: '640x360', format: 'RGBx' });
    try {
      let resized;
      const run = await servers.copyThroughPortal({
        seconds: 1,
        warmUp: 10,
        onWarm: () => (resized = servers.producer.resize(320, 180)),
      });
      await resized;
      assert.equal(run.code, 0, run.stderr);
      const { report } = run;
      assert.deepEqual([report.format, report.width, report.height], ['RGBx', 320, 180]);
      assert.equal(report.mismatches, 0);
      assert.deepEqual(report.bars, expectedBars(320, 180, 'RGBx'));
    } finally {
      await servers.producer.restart();
    }
  });

  test('a DMA-BUF-only producer agrees no format with a shared-memory consumer', async () => {
    await servers.producer.restart({ dmabufOnly: true });
    try {
      const run = await servers.copyThroughPortal({ giveUp: 3 });
      assert.equal(run.code, 1);
      assert.match(run.stderr, /no format after 3 s/);
    } finally {
      await servers.producer.restart();
    }
  });

  test('the servers run without realtime scheduling', () => {
    const [, pipewire, wireplumber] = servers.pids();
    for (const pid of [pipewire, wireplumber]) {
      assert.deepEqual(new Set(threadPolicies(pid)), new Set([0]), `threads of ${pid}`);
    }
  });

  test('stop() ends every process it started', async () => {
    const own = await startWaylandServers({ portal: true });
    const pids = own.pids();
    assert.equal(pids.length, 5);
    await own.stop();
    for (const pid of pids) assert.equal(fs.existsSync(`/proc/${pid}`), false, `${pid} is still there`);
  });
});

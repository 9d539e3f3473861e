'use strict';
// A private Wayland screen-cast desktop for the tests, with no compositor: a dbus-daemon session
// bus of its own, PipeWire and WirePlumber (no realtime scheduling, no device monitors), a screen
// producer playing the compositor's stream (test/wayland/screen_producer.c) and a fake ScreenCast
// portal (test/wayland/fake_portal.py) that grants the producer's node. Every program is started
// here and stopped by its process id, also when the test fails or its process exits early.
//
//   const skip = waylandSkipReason();
//   describe('...', { skip }, () => {
//     let servers;
//     before(async () => (servers = await startWaylandServers()));
//     after(() => servers?.stop());
//     // servers.env: WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR.
//     // servers.portal: set({ response, hold, sourceTypes, restricted }), state(), release(),
//     //   closeSessions(), stop(), start(). servers.producer: nodeId, resize(w, h), kill(),
//     //   restart(options). servers.copyThroughPortal(): a bare application's stream through the
//     //   portal. servers.startupMs: how long each server took to be ready.
//   });
//
// producerPixel(x, y, width, height, sequence) says what colour a pixel of the producer's picture
// is, producerSequence(frame) reads the frame number a BGRA frame of it spells.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, spawnSync } = require('node:child_process');
const { buildDir, repoRoot } = require('./helpers.js');
const { toolEnv, onPath, launch, lineReader, stopChild, waitFor, socketAccepts } = require('./desktop-servers.js');

const WAYLAND_DISPLAY = 'tessorin-test';
const START_TIMEOUT_MS = 15000;
const REPLY_TIMEOUT_MS = 10000;

// The test programs built with the tests when PipeWire's headers are there (test/cpp/CMakeLists.txt).
function programsIn(dir) {
  const programDir = path.join(dir, 'test', 'cpp');
  return {
    producer: path.join(programDir, 'wayland_screen_producer'),
    restrict: path.join(programDir, 'wayland_pipewire_restrict'),
    copier: path.join(programDir, 'wayland_frame_copier'),
  };
}
const SCRIPTS = {
  portal: path.join(repoRoot, 'test', 'wayland', 'fake_portal.py'),
  client: path.join(repoRoot, 'test', 'wayland', 'portal_client.py'),
};

const SERVERS = [
  ['dbus-daemon', 'dbus-daemon'],
  ['pipewire', 'pipewire'],
  ['pw-cli', 'pipewire'],
  ['wireplumber', 'wireplumber'],
];
const PIPEWIRE_CONFIG = '/usr/share/pipewire/pipewire.conf';
const WIREPLUMBER_CONFIG = '/usr/share/wireplumber/wireplumber.conf';

// A Python 3 that has python3-dbus and python3-gi: Debian's, ahead of one a version manager put
// first on PATH.
let python;
function findPython() {
  if (python !== undefined) return python;
  python = null;
  for (const candidate of ['/usr/bin/python3', 'python3']) {
    const check = spawnSync(candidate, ['-c', 'import dbus, dbus.mainloop.glib; from gi.repository import GLib'], {
      env: toolEnv(),
      stdio: 'ignore',
      timeout: 10000,
    });
    if (check.status === 0) {
      python = candidate;
      break;
    }
  }
  return python;
}

// One line naming what to install when something the servers need is missing, else false.
// `buildDir`: where the test programs were built (default: the tests' build).
function waylandSkipReason({ buildDir: dir = buildDir } = {}) {
  if (process.platform !== 'linux') return 'needs a Linux machine with PipeWire';
  const missing = SERVERS.filter(([program]) => !onPath(program));
  const packages = new Set(missing.map(([, pkg]) => pkg));
  if (!fs.existsSync(PIPEWIRE_CONFIG)) packages.add('pipewire');
  if (!fs.existsSync(WIREPLUMBER_CONFIG)) packages.add('wireplumber');
  if (!findPython()) packages.add('python3-dbus').add('python3-gi');
  if (packages.size > 0) return `needs PipeWire, WirePlumber, D-Bus and Python's D-Bus: apt-get install ${[...packages].join(' ')}`;
  const unbuilt = Object.values(programsIn(dir)).filter((file) => !fs.existsSync(file));
  if (unbuilt.length > 0) {
    return `needs ${unbuilt.map((file) => path.basename(file)).join(', ')}, built with the tests when PipeWire's headers are installed: apt-get install libpipewire-0.3-dev libspa-0.2-dev`;
  }
  return false;
}

// The stock configuration without the block that loads `module` (realtime scheduling: as root it
// would give the servers SCHED_FIFO threads). Comments (#) are skipped when matching braces.
function withoutModule(text, module) {
  const start = new RegExp(`\\{\\s*name\\s*=\\s*${module.replace(/[-.]/g, '\\$&')}\\b`).exec(text);
  if (!start) return text;
  let depth = 0;
  for (let i = start.index; i < text.length; i++) {
    const c = text[i];
    if (c === '#') {
      const end = text.indexOf('\n', i);
      i = end < 0 ? text.length : end;
    } else if (c === '{') {
      depth++;
    } else if (c === '}' && --depth === 0) {
      return withoutModule(text.slice(0, start.index) + text.slice(i + 1), module);
    }
  }
  throw new Error(`unbalanced braces after ${module}`);
}

function writeFile(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// Configurations of the servers, made from the installed ones.
function writeConfigs(dir) {
  const pipewire = path.join(dir, 'pipewire.conf');
  writeFile(pipewire, withoutModule(fs.readFileSync(PIPEWIRE_CONFIG, 'utf8'), 'libpipewire-module-rt'));
  const wireplumber = path.join(dir, 'wireplumber.conf');
  writeFile(wireplumber, withoutModule(fs.readFileSync(WIREPLUMBER_CONFIG, 'utf8'), 'libpipewire-module-rt'));
  // No ALSA, V4L2, libcamera or Bluetooth monitors: this desktop has video streams only. WirePlumber
  // 0.4 reads Lua settings from the user's folder; 0.5 reads profiles from conf.d fragments.
  const config = path.join(dir, 'config', 'wireplumber');
  writeFile(
    path.join(config, 'main.lua.d', '99-tessorin-test.lua'),
    'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n',
  );
  writeFile(path.join(config, 'bluetooth.lua.d', '99-tessorin-test.lua'), 'bluez_monitor.enabled = false\n');
  writeFile(
    path.join(config, 'wireplumber.conf.d', '99-tessorin-test.conf'),
    'wireplumber.profiles = { main = { monitor.alsa = disabled, monitor.alsa-midi = disabled, ' +
      'monitor.v4l2 = disabled, monitor.libcamera = disabled, monitor.bluez = disabled, ' +
      'monitor.bluez-midi = disabled } }\n',
  );
  const bus = path.join(dir, 'bus.conf');
  // A session bus with no service directories: nothing is ever activated on it, so the only
  // portal there is the fake one.
  writeFile(
    bus,
    [
      '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"',
      ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
      '<busconfig>',
      '  <type>session</type>',
      `  <listen>unix:path=${path.join(dir, 'bus')}</listen>`,
      '  <auth>EXTERNAL</auth>',
      '  <policy context="default">',
      '    <allow send_destination="*" eavesdrop="true"/>',
      '    <allow eavesdrop="true"/>',
      '    <allow own="*"/>',
      '  </policy>',
      '</busconfig>',
      '',
    ].join('\n'),
  );
  return { pipewire, wireplumber, bus };
}

function pwCli(env, args) {
  return new Promise((resolve) => {
    execFile('pw-cli', args, { env, timeout: 5000 }, (error, stdout) => resolve(error ? '' : stdout));
  });
}

const PRODUCER_DEFAULTS = { size: '1920x1080', fps: 60, format: 'BGRx', dmabufOnly: false };

async function startProducer(env, programs, options) {
  const { size, fps, format, dmabufOnly } = { ...PRODUCER_DEFAULTS, ...options };
  const args = ['--size', size, '--fps', String(fps), '--format', format];
  if (dmabufOnly) args.push('--dmabuf-only');
  const child = launch(programs.producer, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const nextLine = lineReader(child);
  const line = await nextLine((l) => l.startsWith('node '), START_TIMEOUT_MS);
  const [width, height] = size.split('x').map(Number);
  return { child, nextLine, nodeId: Number(line.split(' ')[1]), width, height };
}

async function startPortal(env, programs, { nodeId, width, height }, { sourceTypes, restricted }) {
  const py = findPython();
  const args = [SCRIPTS.portal, '--node', String(nodeId), '--size', `${width}x${height}`];
  args.push('--source-types', String(sourceTypes), '--restrict-helper', programs.restrict);
  if (restricted) args.push('--restrict');
  const child = launch(py, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const nextLine = lineReader(child);
  await nextLine((l) => l === 'ready', START_TIMEOUT_MS);
  return { child, nextLine };
}

// Starts everything. Options: `portal` (false: no portal on the bus), `sourceTypes` (the portal's
// AvailableSourceTypes, default 1 | 2), `restricted` (the portal hands out connections that see
// only the streamed node), `producer` (options of the producer: size "WxH", fps, format among
// BGRx/BGRA/RGBx/RGBA, dmabufOnly), `buildDir` (where the test programs are). Resolves with
// { env, pids(), startupMs, portal, producer, copyThroughPortal(), stop() }.
async function startWaylandServers({
  portal = true,
  sourceTypes = 3,
  restricted = false,
  producer = {},
  buildDir: builtIn = buildDir,
} = {}) {
  const skip = waylandSkipReason({ buildDir: builtIn });
  const programs = programsIn(builtIn);
  if (skip) throw new Error(skip);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-wayland-'));
  fs.chmodSync(dir, 0o700);
  const children = [];
  const startupMs = {};
  let stopped;
  let producerState;
  let portalState;
  const stop = () => {
    stopped ??= (async () => {
      if (portalState) await stopChild(portalState.child);
      if (producerState) await stopChild(producerState.child);
      for (const child of children.reverse()) await stopChild(child);
      fs.rmSync(dir, { recursive: true, force: true });
    })();
    return stopped;
  };
  const timed = async (name, step) => {
    const started = Date.now();
    const value = await step();
    startupMs[name] = Date.now() - started;
    return value;
  };
  try {
    const configs = writeConfigs(dir);
    const env = {
      WAYLAND_DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, 'bus')}`,
      XDG_RUNTIME_DIR: dir,
      PIPEWIRE_RUNTIME_DIR: dir,
    };
    // The servers keep their settings and state in the folder, not the user's home.
    const serverEnv = toolEnv({
      ...env,
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_STATE_HOME: path.join(dir, 'state'),
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
    });
    for (const name of ['DISPLAY', 'PIPEWIRE_REMOTE', 'PIPEWIRE_CONFIG_DIR', 'PULSE_SERVER']) delete serverEnv[name];
    const began = Date.now();

    await timed('bus', async () => {
      const bus = launch('dbus-daemon', [`--config-file=${configs.bus}`, '--nofork', '--nopidfile', '--print-address'], {
        env: serverEnv,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      children.push(bus);
      let address = '';
      bus.stdout.on('data', (data) => (address += data));
      await waitFor('dbus-daemon', bus, () => address.includes('\n'));
    });
    await timed('pipewire', async () => {
      const pipewire = launch('pipewire', ['-c', configs.pipewire], { env: serverEnv });
      children.push(pipewire);
      await waitFor('pipewire', pipewire, () => socketAccepts(path.join(dir, 'pipewire-0')));
    });
    await timed('wireplumber', async () => {
      const wireplumber = launch('wireplumber', ['-c', configs.wireplumber], { env: serverEnv });
      children.push(wireplumber);
      // Ready once its client is in PipeWire's registry: a stream stays paused without it.
      await waitFor('wireplumber', wireplumber, async () =>
        /application\.name = "WirePlumber"/.test(await pwCli(serverEnv, ['ls', 'Client'])),
      );
    });
    producerState = await timed('producer', () => startProducer(serverEnv, programs, producer));
    if (portal) portalState = await timed('portal', () => startPortal(serverEnv, programs, producerState, { sourceTypes, restricted }));
    startupMs.total = Date.now() - began;

    let queue = Promise.resolve();
    const portalControl = {
      // One command line, one JSON line back; commands go one at a time.
      command(line) {
        const reply = queue.then(async () => {
          if (!portalState) throw new Error('the portal is stopped');
          portalState.child.stdin.write(`${line}\n`);
          const answer = JSON.parse(await portalState.nextLine());
          if (answer.error) throw new Error(answer.error);
          return answer;
        });
        queue = reply.catch(() => {});
        return reply;
      },
      async set({ response, hold, sourceTypes: types, restricted: restrict } = {}) {
        if (response !== undefined) await this.command(`set response ${response}`);
        if (hold !== undefined) await this.command(`set hold ${hold ? 1 : 0}`);
        if (types !== undefined) await this.command(`set source-types ${types}`);
        if (restrict !== undefined) await this.command(`set restrict ${restrict ? 1 : 0}`);
      },
      // { dialogs, openDialogs, sessions, closedByClient, restored, lastSelection: { types,
      // cursor_mode, persist_mode, restore_token (whether one was passed) } }
      async state() {
        const s = await this.command('state');
        return {
          dialogs: s.dialogs,
          openDialogs: s.open_dialogs,
          sessions: s.sessions,
          closedByClient: s.closed_by_client,
          restored: s.restored,
          lastSelection: s.last_selection,
        };
      },
      release: () => portalControl.command('release'),
      closeSessions: () => portalControl.command('close'),
      get pid() {
        return portalState?.child.pid;
      },
      // The portal leaves the bus (its settings go with it).
      async stop() {
        const state = portalState;
        portalState = undefined;
        if (state) await stopChild(state.child);
      },
      async start() {
        if (!portalState) portalState = await startPortal(serverEnv, programs, producerState, { sourceTypes, restricted });
      },
    };
    const producerControl = {
      get nodeId() {
        return producerState.nodeId;
      },
      get pid() {
        return producerState.child.pid;
      },
      get width() {
        return producerState.width;
      },
      get height() {
        return producerState.height;
      },
      // Offers only the new size; resolves once a consumer agreed to it (within `timeoutMs`).
      async resize(width, height, { timeoutMs = REPLY_TIMEOUT_MS } = {}) {
        producerState.child.stdin.write(`resize ${width} ${height}\n`);
        producerState.width = width;
        producerState.height = height;
        if (portalState) await portalControl.command(`set size ${width}x${height}`);
        await producerState.nextLine((l) => l === `format ${width}x${height}`, timeoutMs);
      },
      // Gone at once, as a compositor that crashed.
      async kill() {
        const { child } = producerState;
        if (child.exitCode === null && child.signalCode === null) {
          process.kill(child.pid, 'SIGKILL');
          await child.exited;
        }
      },
      // A new producer (options as startWaylandServers's `producer`); the portal streams its node.
      async restart(options = {}) {
        await stopChild(producerState.child);
        producerState = await startProducer(serverEnv, programs, options);
        if (portalState) {
          await portalControl.command(`set node ${producerState.nodeId}`);
          await portalControl.command(`set size ${producerState.width}x${producerState.height}`);
        }
        return producerState.nodeId;
      },
    };
    return {
      env,
      dir,
      startupMs,
      pids: () => [...children, portalState?.child, producerState?.child].filter(Boolean).map((c) => c.pid),
      portal: portal ? portalControl : null,
      producer: producerControl,
      // Runs test/wayland/frame_copier.c through test/wayland/portal_client.py: the stream the
      // portal grants, taken as a bare application would. Resolves with its exit code, output and
      // (when it got that far) its report; `onWarm` runs with the copier's pid when it is warm.
      copyThroughPortal({ seconds = 2, warmUp = 30, giveUp = 10, listNodes = false, onWarm } = {}) {
        const args = [SCRIPTS.client, programs.copier, '--seconds', String(seconds), '--warm-up', String(warmUp)];
        args.push('--give-up', String(giveUp));
        if (listNodes) args.push('--list-nodes');
        const child = launch(findPython(), args, { env: serverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        child.stdout.on('data', (data) => {
          stdout += data;
          if (onWarm && /^warm$/m.test(stdout)) {
            const callback = onWarm;
            onWarm = undefined;
            callback(copierPid(child.pid));
          }
        });
        return child.exited.then((code) => {
          const lines = stdout.trim().split('\n');
          const last = lines[lines.length - 1];
          const nodes = lines.find((l) => l.startsWith('nodes'));
          return {
            code,
            stdout,
            stderr: child.output(),
            nodes: nodes ? nodes.split(' ').slice(1).map(Number) : undefined,
            report: last?.startsWith('{') ? JSON.parse(last) : undefined,
          };
        });
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The copier runs as the portal client's child.
function copierPid(clientPid) {
  try {
    return Number(fs.readFileSync(`/proc/${clientPid}/task/${clientPid}/children`, 'utf8').trim().split(' ')[0]);
  } catch {
    return undefined;
  }
}

const BAR_COLOURS = [0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000];

// The colour of pixel (x, y) of the producer's width × height picture for frame `sequence`, as
// [B, G, R, A] (what a BGRA frame holds, whatever the producer's format): eight bars above 7/8 of
// the height, below it sixteen black or white cells spelling the low 16 bits of the sequence.
function producerPixel(x, y, width, height, sequence = 0) {
  let rgb;
  if (y < Math.floor((height * 7) / 8)) rgb = BAR_COLOURS[Math.floor((x * 8) / width)];
  else rgb = (sequence >> (15 - Math.floor((x * 16) / width))) & 1 ? 0xffffff : 0x000000;
  return [rgb & 0xff, (rgb >> 8) & 0xff, rgb >> 16, 255];
}

// The producer's sequence (low 16 bits) a BGRA frame shows, read at the centres of the cells of
// its band; NaN when a cell is neither black nor white. Works on a scaled frame too.
function producerSequence(frame) {
  const y = Math.floor(((frame.height * 7) / 8 + frame.height) / 2);
  let value = 0;
  for (let cell = 0; cell < 16; cell++) {
    const x = Math.floor(((2 * cell + 1) * frame.width) / 32);
    const p = (y * frame.width + x) * 4;
    const [b, g, r] = frame.data.subarray(p, p + 3);
    if (b > 192 && g > 192 && r > 192) value |= 1 << (15 - cell);
    else if (b > 64 || g > 64 || r > 64) return NaN;
  }
  return value;
}

module.exports = { startWaylandServers, waylandSkipReason, producerPixel, producerSequence, WAYLAND_DISPLAY };

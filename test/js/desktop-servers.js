'use strict';
// A private desktop for the tests that need real servers: an Xvfb of its own (display number
// chosen by the server through -displayfd, access by a fresh cookie), optionally openbox for a
// window list and a PulseAudio with its own runtime folder, socket and a null sink. Every program
// is started by the test and stopped by its process id at the end, also when the test fails or
// the test process exits early.
//
//   const skip = desktopSkipReason({ windowManager: true, sound: true });
//   describe('...', { skip }, () => {
//     let desktop;
//     before(async () => (desktop = await startDesktop({ windowManager: true, sound: true })));
//     after(() => desktop?.stop());
//     // desktop.env holds DISPLAY, XAUTHORITY and PULSE_SERVER for the code under test.
//   });

const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

// What each part needs on PATH, and the Debian package that provides it.
const PROGRAMS = {
  x: [
    ['Xvfb', 'xvfb'],
    ['xauth', 'xauth'],
    ['xprop', 'x11-utils'],
  ],
  windowManager: [['openbox', 'openbox']],
  // A screen that RandR can resize: Xvfb's stays at its starting size, so Xorg with the dummy
  // driver stands in.
  resizable: [['Xorg', 'xserver-xorg-core']],
  sound: [
    ['pulseaudio', 'pulseaudio'],
    ['pactl', 'pulseaudio-utils'],
  ],
};

// The environment for the servers and X tools the tests run: the runner's, plus `extra`, less a
// preloaded sanitizer runtime (the sanitizer test pass preloads it for node's addons; in these
// programs it would report their leaks and fail them).
function toolEnv(extra = {}) {
  const env = { ...process.env, ...extra };
  delete env.LD_PRELOAD;
  return env;
}

const START_TIMEOUT_MS = 15000;
const STOP_TIMEOUT_MS = 5000;
const LINE_TIMEOUT_MS = 10000;

function onPath(program) {
  return (process.env.PATH || '')
    .split(path.delimiter)
    .some((dir) => dir && fs.existsSync(path.join(dir, program)));
}

// One line naming what to install when a program the desktop needs is missing, else false (the
// `skip` option of node:test takes either; it reads null as a skip).
const DUMMY_DRIVER = '/usr/lib/xorg/modules/drivers/dummy_drv.so';

function desktopSkipReason({ windowManager = false, sound = false, resizable = false, extra = [] } = {}) {
  if (process.platform !== 'linux') return 'needs a Linux machine with an X server';
  const wanted = [...PROGRAMS.x];
  if (windowManager) wanted.push(...PROGRAMS.windowManager);
  if (resizable) wanted.push(...PROGRAMS.resizable);
  if (resizable && !fs.existsSync(DUMMY_DRIVER)) {
    return `needs Xorg's dummy driver (${DUMMY_DRIVER}): apt-get install xserver-xorg-video-dummy`;
  }
  if (sound) wanted.push(...PROGRAMS.sound);
  wanted.push(...extra);
  const missing = wanted.filter(([program]) => !onPath(program));
  if (missing.length === 0) return false;
  const programs = missing.map(([program]) => program).join(', ');
  const packages = [...new Set(missing.map(([, pkg]) => pkg))].join(' ');
  return `needs ${programs} on PATH: apt-get install ${packages}`;
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `ready()` until it returns a truthy value, the child exits or the time runs out.
async function waitFor(what, child, ready, timeoutMs = START_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`${what} exited while starting (${child.exitCode ?? child.signalCode}): ${child.output()}`);
    }
    const value = await ready();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} not ready after ${timeoutMs} ms: ${child.output()}`);
    await delay(25);
  }
}

// Children still running when the process exits (a crashed or interrupted test) are killed by
// pid so nothing outlives the run.
const running = new Set();
process.on('exit', () => {
  for (const child of running) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
});

function launch(program, args, { env, stdio = ['ignore', 'ignore', 'pipe'] } = {}) {
  const child = spawn(program, args, { env, stdio });
  let tail = '';
  if (child.stderr) child.stderr.on('data', (data) => (tail = (tail + data).slice(-2000)));
  child.output = () => tail.trim() || '(no output)';
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  child.on('error', (error) => (tail += `\n${error.message}`));
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}

// Lines a child of launch() prints on stdout, handed out one by one: the reader returned gives the
// next line that `wanted` accepts (earlier unclaimed lines included), and rejects when the child
// exits first or nothing comes within `timeoutMs`.
function lineReader(child) {
  const lines = [];
  const waiting = [];
  let buffered = '';
  child.stdout.on('data', (data) => {
    buffered += data;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      const waiter = waiting.findIndex((w) => w.wanted(line));
      if (waiter >= 0) waiting.splice(waiter, 1)[0].resolve(line);
      else lines.push(line);
    }
  });
  child.exited.then(() => {
    for (const w of waiting.splice(0)) w.reject(new Error(`exited: ${child.output()}`));
  });
  return (wanted = () => true, timeoutMs = LINE_TIMEOUT_MS) => {
    const index = lines.findIndex(wanted);
    if (index >= 0) return Promise.resolve(lines.splice(index, 1)[0]);
    if (child.exitCode !== null || child.signalCode !== null) {
      return Promise.reject(new Error(`exited: ${child.output()}`));
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting.splice(waiting.indexOf(entry), 1);
        reject(new Error(`nothing after ${timeoutMs} ms: ${child.output()}`));
      }, timeoutMs);
      const entry = {
        wanted,
        resolve: (line) => (clearTimeout(timer), resolve(line)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      };
      waiting.push(entry);
    });
  };
}

// SIGTERM, then SIGKILL if the program is still there after STOP_TIMEOUT_MS.
async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null || child.pid === undefined) return;
  process.kill(child.pid, 'SIGTERM');
  const gone = await Promise.race([child.exited.then(() => true), delay(STOP_TIMEOUT_MS).then(() => false)]);
  if (!gone) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      // Exited in between.
    }
    await child.exited;
  }
}

function run(program, args, env) {
  const result = spawnSync(program, args, { env, encoding: 'utf8', timeout: 10000 });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

async function startXvfb(dir, { screen, depth }) {
  // The server reads its cookies from -auth whatever display they name; clients look theirs up by
  // display number, so the entry for the chosen number is added once the server has told it.
  const cookie = crypto.randomBytes(16).toString('hex');
  const authority = path.join(dir, 'Xauthority');
  const baseEnv = toolEnv({ XAUTHORITY: authority });
  run('xauth', ['-q', '-f', authority, 'add', ':0', 'MIT-MAGIC-COOKIE-1', cookie], baseEnv);
  const args = [
    '-displayfd', '3',
    '-auth', authority,
    '-screen', '0', `${screen}x${depth}`,
    '-nolisten', 'tcp',
    '-noreset',
    '+extension', 'MIT-SHM',
    '+extension', 'Composite',
    '+extension', 'RANDR',
    '+extension', 'DAMAGE',
    '+extension', 'XFIXES',
    '+extension', 'XInputExtension',
    '+extension', 'XTEST',
  ];
  const xvfb = launch('Xvfb', args, { env: baseEnv, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let reported = '';
  xvfb.stdio[3].on('data', (data) => (reported += data));
  const number = await waitFor('Xvfb', xvfb, () => (/^\d+\n/.test(reported) ? reported.trim() : null));
  const display = `:${number}`;
  run('xauth', ['-q', '-f', authority, 'add', display, 'MIT-MAGIC-COOKIE-1', cookie], baseEnv);
  const env = { DISPLAY: display, XAUTHORITY: authority };
  return { xvfb, env };
}

// Xorg with the dummy driver: a `screen`-sized screen that RandR can grow up to `maxScreen`.
async function startDummyXorg(dir, { screen, maxScreen }) {
  const cookie = crypto.randomBytes(16).toString('hex');
  const authority = path.join(dir, 'Xauthority');
  const baseEnv = toolEnv({ XAUTHORITY: authority });
  run('xauth', ['-q', '-f', authority, 'add', ':0', 'MIT-MAGIC-COOKIE-1', cookie], baseEnv);
  const [width, height] = screen.split('x').map(Number);
  const [maxWidth, maxHeight] = maxScreen.split('x').map(Number);
  const config = path.join(dir, 'xorg.conf');
  fs.writeFileSync(config, [
    'Section "Device"', '  Identifier "dummy"', '  Driver "dummy"', '  VideoRam 262144', 'EndSection',
    'Section "Monitor"', '  Identifier "monitor"', '  HorizSync 5.0 - 1000.0', '  VertRefresh 5.0 - 200.0',
    `  Modeline "${screen}" 74.25 ${width} ${width + 110} ${width + 150} ${width + 370} ${height} ${height + 5} ${height + 10} ${height + 30}`,
    'EndSection',
    'Section "Screen"', '  Identifier "screen"', '  Device "dummy"', '  Monitor "monitor"', '  DefaultDepth 24',
    '  SubSection "Display"', '    Depth 24', `    Modes "${screen}"`, `    Virtual ${maxWidth} ${maxHeight}`, '  EndSubSection',
    'EndSection', '',
  ].join('\n'));
  const args = [
    '-displayfd', '3',
    '-auth', authority,
    '-config', config,
    '-logfile', path.join(dir, 'Xorg.log'),
    '-nolisten', 'tcp',
    '-noreset',
    '-novtswitch',
    '-sharevts',
  ];
  const xorg = launch('Xorg', args, { env: baseEnv, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let reported = '';
  xorg.stdio[3].on('data', (data) => (reported += data));
  const number = await waitFor('Xorg', xorg, () => (/^\d+\n/.test(reported) ? reported.trim() : null));
  const display = `:${number}`;
  run('xauth', ['-q', '-f', authority, 'add', display, 'MIT-MAGIC-COOKIE-1', cookie], baseEnv);
  return { xvfb: xorg, env: { DISPLAY: display, XAUTHORITY: authority } };
}

function rootProperty(env, name) {
  const result = spawnSync('xprop', ['-root', name], { env: toolEnv(env), encoding: 'utf8', timeout: 5000 });
  return result.status === 0 ? result.stdout : '';
}

async function startOpenbox(dir, env) {
  // Its settings, cache and session files go to the desktop's folder, not the user's home.
  const wmEnv = toolEnv({
    ...env,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_DATA_HOME: path.join(dir, 'data'),
  });
  // openbox names its check window on the root before it handles requests; the startup command
  // runs once it has taken over the screen, right before its event loop, so a window mapped after
  // that is managed.
  const ready = path.join(dir, 'openbox-ready');
  const openbox = launch('openbox', ['--sm-disable', '--startup', `touch ${ready}`], { env: wmEnv });
  await waitFor(
    'openbox',
    openbox,
    () => fs.existsSync(ready) && /window id # 0x/.test(rootProperty(env, '_NET_SUPPORTING_WM_CHECK')),
  );
  return openbox;
}

function socketAccepts(socketPath) {
  return new Promise((resolve) => {
    if (!fs.existsSync(socketPath)) return resolve(false);
    const socket = net.connect(socketPath);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

async function startPulse(dir) {
  // A folder only we can enter holds the socket, so anonymous access reaches no one else.
  const runtime = path.join(dir, 'pulse');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const socketPath = path.join(runtime, 'native');
  const env = toolEnv({
    HOME: dir,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    PULSE_RUNTIME_PATH: runtime,
    PULSE_STATE_PATH: path.join(runtime, 'state'),
  });
  delete env.DISPLAY;
  delete env.PULSE_SERVER;
  const args = [
    '--daemonize=no',
    '--exit-idle-time=-1',
    '--use-pid-file=no',
    '--system=no',
    '--disallow-exit',
    '--log-target=stderr',
    '-n',
    // The sink first, so that a socket that accepts means a sink is there.
    '--load=module-null-sink sink_name=tessorin_null rate=48000 channels=2 sink_properties=device.description=tessorin_null',
    `--load=module-native-protocol-unix socket=${socketPath} auth-anonymous=1`,
  ];
  const pulse = launch('pulseaudio', args, { env });
  await waitFor('pulseaudio', pulse, () => socketAccepts(socketPath));
  return { pulse, env: { PULSE_SERVER: `unix:${socketPath}` } };
}

// Starts the desktop. Options: `screen` ("WxH", default 1280x720), `depth` (24),
// `windowManager` (openbox), `sound` (PulseAudio with a null sink named "tessorin_null").
// Resolves with { env, display, sinkName, stop() }; stop() is safe to call more than once.
async function startDesktop({
  screen = '1280x720',
  depth = 24,
  windowManager = false,
  sound = false,
  resizable = false,
  maxScreen = '2560x1600',
} = {}) {
  const skip = desktopSkipReason({ windowManager, sound, resizable });
  if (skip) throw new Error(skip);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-desktop-'));
  const children = [];
  let stopped;
  const stop = () => {
    stopped ??= (async () => {
      for (const child of children.reverse()) await stopChild(child);
      fs.rmSync(dir, { recursive: true, force: true });
    })();
    return stopped;
  };
  try {
    const env = {};
    const x = resizable ? await startDummyXorg(dir, { screen, maxScreen }) : await startXvfb(dir, { screen, depth });
    children.push(x.xvfb);
    Object.assign(env, x.env);
    if (windowManager) children.push(await startOpenbox(dir, env));
    if (sound) {
      const pulse = await startPulse(dir);
      children.push(pulse.pulse);
      Object.assign(env, pulse.env);
    }
    return {
      env,
      display: env.DISPLAY,
      sinkName: sound ? 'tessorin_null' : undefined,
      pids: children.map((child) => child.pid),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

module.exports = {
  startDesktop,
  desktopSkipReason,
  toolEnv,
  onPath,
  launch,
  lineReader,
  stopChild,
  waitFor,
  socketAccepts,
  startPulse,
};

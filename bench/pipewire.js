'use strict';
// The pipewire backend's rows of npm run bench: a 1080p60 stream through the ScreenCast portal on
// the Wayland test desktop (test/js/wayland-servers.js: real PipeWire and WirePlumber, the fake
// portal, the test screen producer), in BGRA and NV12, against a bare PipeWire consumer that takes
// the same stream through the same portal and copies each frame (test/wayland/frame_copier.c).
// Each figure is the process's own CPU time over the same length of streaming after a warm-up,
// as a share of one core. The rows are left out when the backend chosen there is not pipewire.
//
//   node bench/pipewire.js stream <format> <seconds>   (the capturing child; env from the harness)

const path = require('node:path');
const { spawn } = require('node:child_process');

const FPS = 60;
const WARM_UP_FRAMES = 60;
const LIMIT = 1.2;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

// Our stream in a child on the test desktop: resolves with its figures, or { skipped }.
function measureOurs(buildDir, env, format, seconds) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [__filename, 'stream', format, String(seconds)], {
      env: { ...process.env, ...env, TESSORIN_BUILD_DIR: buildDir, TESSORIN_CAPTURE_MOCK: '0', DISPLAY: '' },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let stdout = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), (seconds + 60) * 1000);
    child.stdout.on('data', (data) => (stdout += data));
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      const last = stdout.trim().split('\n').pop();
      if (code === 0 && last) resolve(JSON.parse(last));
      else reject(new Error(`stream child exited ${code}`));
    });
  });
}

// Rows for bench/report.js's table.
async function pipewireRows({ buildDir, quick, log }) {
  const { startWaylandServers, waylandSkipReason } = require('../test/js/wayland-servers.js');
  const what = (format) =>
    `pipewire 1080p60 ${format.toUpperCase()} through the portal stream: our CPU / a bare PipeWire consumer copying each frame`;
  const notRun = (reason) => {
    log(`pipewire rows not run: ${reason}`);
    return ['bgra', 'nv12'].map((format) => ({ goal: 'wayland', what: what(format), missing: true }));
  };
  const skip = waylandSkipReason({ buildDir });
  if (skip) return notRun(skip);
  const seconds = quick ? 3 : 8;
  const rounds = quick ? 1 : 3;
  const servers = await startWaylandServers({ buildDir });
  try {
    log(`pipewire: test desktop up in ${servers.startupMs.total} ms`);
    // Rounds of the bare consumer and ours side by side, so both see the same machine; each
    // figure is the median over the rounds.
    const runs = { bare: [], bgra: [], nv12: [] };
    for (let round = 1; round <= rounds; round++) {
      log(`pipewire 1080p: bare consumer, BGRA, NV12, round ${round} of ${rounds}`);
      const bare = await servers.copyThroughPortal({ seconds, warmUp: WARM_UP_FRAMES });
      if (bare.code !== 0) return notRun(`the bare consumer failed: ${bare.stderr}`);
      runs.bare.push(bare.report);
      for (const format of ['bgra', 'nv12']) {
        const ours = await measureOurs(buildDir, servers.env, format, seconds);
        if (ours.skipped) return notRun(ours.skipped);
        runs[format].push(ours);
      }
    }
    const bareCpu = median(runs.bare.map((r) => r.cpu));
    const bareFps = median(runs.bare.map((r) => r.frames / r.seconds));
    const rows = [];
    for (const format of ['bgra', 'nv12']) {
      const cpu = median(runs[format].map((r) => r.cpu));
      const fps = median(runs[format].map((r) => r.frames / r.wallSeconds));
      const gaps = runs[format].reduce((sum, r) => sum + r.gaps, 0);
      rows.push({
        goal: 'wayland',
        what: what(format),
        measured: `${(100 * cpu).toFixed(1)} %`,
        baseline: `${(100 * bareCpu).toFixed(1)} %`,
        ratio: cpu / bareCpu,
        limit: LIMIT,
      });
      rows.push({
        goal: 'wayland',
        what: `  frames delivered at 1080p ${format} (sequence gaps: ${gaps}; bare consumer ${bareFps.toFixed(1)} fps)`,
        measured: `${fps.toFixed(1)} fps`,
        baseline: `${FPS} fps`,
        ratio: fps / FPS,
        limit: 0.95,
        atLeast: true,
      });
    }
    return rows;
  } finally {
    await servers.stop();
  }
}

// The capturing child: streams the portal's screen, warms up, then measures its own CPU.
function streamChild(format, seconds) {
  const capture = require(path.join(process.env.TESSORIN_BUILD_DIR, 'tessorin_capture.node'));
  const backend = capture.backend();
  if (backend !== 'pipewire') {
    process.stdout.write(`${JSON.stringify({ skipped: `the backend chosen is ${backend}, not pipewire` })}\n`);
    return;
  }
  let seen = 0;
  let frames = 0;
  let gaps = 0;
  let last = -1;
  let start;
  let cpuAtStart;
  const id = capture.startScreen(
    'portal-screen',
    { fps: FPS, format },
    (frame) => {
      seen += 1;
      if (start !== undefined) {
        frames += 1;
        gaps += frame.sequence - last - 1;
      }
      last = frame.sequence;
      if (seen === WARM_UP_FRAMES) {
        start = process.hrtime.bigint();
        cpuAtStart = process.cpuUsage();
        setTimeout(finish, seconds * 1000);
      }
    },
    (error) => {
      console.error(error.code, error.message);
      process.exit(1);
    },
  );
  function finish() {
    const wallSeconds = Number(process.hrtime.bigint() - start) / 1e9;
    const used = process.cpuUsage(cpuAtStart);
    capture.stop(id);
    const cpu = (used.user + used.system) / 1e6 / wallSeconds;
    process.stdout.write(`${JSON.stringify({ frames, gaps, wallSeconds, cpu })}\n`);
    process.exit(0);
  }
}

if (require.main === module && process.argv[2] === 'stream') {
  streamChild(process.argv[3], Number(process.argv[4]));
}

module.exports = { pipewireRows };

'use strict';
// The x11 backend's rows of npm run bench: display streams at 1080p and 2160p, 60 fps, BGRA and
// NV12, on a private Xvfb whose whole screen a window repaints 60 times a second, side by side
// in one run with ffmpeg's x11grab at the same size and rate as the anchor. For each, the CPU of
// the capturing process plus the X server's, as a share of one core, read from /proc over the
// same stretch of time.
//
//   node bench/x11.js stream <format> <fps>   (the capturing child; TESSORIN_BUILD_DIR set)

const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const CLOCK_TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;
const FPS = 60;
const WARM_UP_FRAMES = 60;

// utime + stime of a process, in seconds.
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CPU of `pids` over `seconds` of wall time, as a share of one core.
async function measureCpu(pids, seconds) {
  const before = pids.map(cpuSeconds);
  const start = process.hrtime.bigint();
  await delay(seconds * 1000);
  const after = pids.map(cpuSeconds);
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  return pids.map((_, i) => (after[i] - before[i]) / wall);
}

function lines(stream, onLine) {
  let buffered = '';
  stream.on('data', (data) => {
    buffered += data;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      onLine(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
    }
  });
}

// Our stream in a child: resolves with its CPU, the server's and the frames and gaps seen.
function measureOurs(buildDir, env, xvfbPid, format, seconds) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [__filename, 'stream', format, String(FPS)], {
      env: { ...process.env, ...env, TESSORIN_BUILD_DIR: buildDir, TESSORIN_CAPTURE_MOCK: '0' },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), (seconds + 30) * 1000);
    lines(child.stdout, async (line) => {
      if (line === 'warm') {
        const [ours, server] = await measureCpu([child.pid, xvfbPid], seconds);
        child.stdin.end('stop\n');
        child.cpu = { ours, server };
      } else {
        clearTimeout(timer);
        resolve({ ...JSON.parse(line), ...child.cpu, seconds });
      }
    });
    child.on('error', reject);
    child.on('exit', (code) => code !== 0 && reject(new Error(`stream child exited ${code}`)));
  });
}

async function measureFfmpeg(env, xvfbPid, size, format, seconds) {
  const args = ['-loglevel', 'fatal', '-f', 'x11grab', '-framerate', String(FPS), '-video_size', size, '-i', env.DISPLAY];
  if (format === 'nv12') args.push('-pix_fmt', 'nv12');
  args.push('-f', 'null', '-');
  const child = spawn('ffmpeg', args, { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await delay(1500);
  const [ffmpeg, server] = await measureCpu([child.pid, xvfbPid], seconds);
  child.kill('SIGINT');
  await Promise.race([exited, delay(5000).then(() => child.kill('SIGKILL'))]);
  return { ffmpeg, server };
}

function ensureFfmpeg(log) {
  if (spawnSync('ffmpeg', ['-version']).status === 0) return true;
  log('installing ffmpeg, the anchor of the x11 rows');
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  const [command, prefix] = asRoot ? ['apt-get', []] : ['sudo', ['-n', 'apt-get']];
  spawnSync(command, [...prefix, 'install', '-y', '--no-install-recommends', 'ffmpeg'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
  });
  return spawnSync('ffmpeg', ['-version']).status === 0;
}

// Listing 200 client windows against 200 round trips to the same private server, timed
// alternately in one run: the ratio is what the listing costs in round trips per window.
async function listingRow({ skip, log, runNative, startDesktop, toolEnv }) {
  const what = 'x11 listSources of 200 client windows, in round trips per window (timed in the same run)';
  if (skip) return { goal: 'x11', what, missing: true };
  log('x11 listing');
  const desktop = await startDesktop();
  try {
    const listing = runNative({
      filter: '^x11/listing-vs-round-trips/',
      env: { ...toolEnv(desktop.env) },
      name: 'x11-listing',
    })['x11/listing-vs-round-trips/200-windows'];
    if (!listing) return { goal: 'x11', what, missing: true };
    return {
      goal: 'x11',
      what,
      measured: `${(listing.oursNs / 1e6).toFixed(2)} ms`,
      baseline: `${(listing.baselineNs / 1e6).toFixed(2)} ms / 200 round trips`,
      ratio: listing.ratio,
      limit: 0.5,
    };
  } finally {
    await desktop.stop();
  }
}

// Rows for bench/report.js's table.
async function x11Rows({ buildDir, quick, log, runNative }) {
  const { startDesktop, desktopSkipReason, toolEnv } = require('../test/js/desktop-servers.js');
  const painter = path.join(buildDir, 'test', 'cpp', 'x11_paint_window');
  const what = (size, format) => `x11 ${size} ${format} 60 fps: our CPU + X server / ffmpeg x11grab + X server`;
  const sizes = [
    ['1080p', '1920x1080'],
    ['2160p', '3840x2160'],
  ];
  const skip = desktopSkipReason() || (!fs.existsSync(painter) && `${painter} was not built`);
  const rows = [];
  rows.push(await listingRow({ skip, log, runNative, startDesktop, toolEnv }));
  const haveFfmpeg = !skip && ensureFfmpeg(log);
  for (const [label, size] of sizes) {
    for (const format of ['bgra', 'nv12']) {
      if (skip || !haveFfmpeg) {
        rows.push({ goal: 'x11', what: what(label, format), missing: true });
        continue;
      }
      log(`x11 ${label} ${format}`);
      const seconds = quick ? 3 : 8;
      const desktop = await startDesktop({ screen: size });
      const [width, height] = size.split('x');
      const paint = spawn(painter, ['bench', '0', '0', width, height, '202020', '404040', '606060', '808080'], {
        env: { ...process.env, ...desktop.env },
        stdio: ['pipe', 'pipe', 'inherit'],
      });
      try {
        await new Promise((resolve) => lines(paint.stdout, (line) => line.startsWith('window') && resolve()));
        paint.stdin.write(`animate ${FPS}\n`);
        const xvfb = desktop.pids[0];
        if (format === 'bgra') {
          const grab = runNative({
            filter: '^x11/grab-vs-memcpy/',
            env: { ...toolEnv(desktop.env) },
            name: `x11-grab-${label}`,
          })['x11/grab-vs-memcpy/screen'];
          rows.push(
            grab
              ? {
                  goal: 'x11',
                  what: `x11 MIT-SHM grab of the ${label} screen / memcpy of the frame`,
                  measured: `${(grab.oursNs / 1e6).toFixed(2)} ms`,
                  baseline: `${(grab.baselineNs / 1e6).toFixed(2)} ms`,
                  ratio: grab.ratio,
                  limit: 1.5,
                }
              : { goal: 'x11', what: `x11 MIT-SHM grab of the ${label} screen / memcpy of the frame`, missing: true },
          );
        }
        const ours = await measureOurs(buildDir, desktop.env, xvfb, format, seconds);
        const anchor = await measureFfmpeg(desktop.env, xvfb, size, format, seconds);
        const oursTotal = ours.ours + ours.server;
        const anchorTotal = anchor.ffmpeg + anchor.server;
        rows.push({
          goal: 'x11',
          what: what(label, format),
          measured: `${(100 * ours.ours).toFixed(1)} % + ${(100 * ours.server).toFixed(1)} %`,
          baseline: `${(100 * anchor.ffmpeg).toFixed(1)} % + ${(100 * anchor.server).toFixed(1)} %`,
          ratio: oursTotal / anchorTotal,
          limit: 1,
        });
        // Gaps are frames the in-flight limit dropped; a rate under 60 is frames never made.
        rows.push({
          goal: 'x11',
          what: `  frames delivered at ${label} ${format} (sequence gaps: ${ours.gaps}, over ${ours.seconds} s)`,
          measured: `${(ours.frames / ours.wallSeconds).toFixed(1)} fps`,
          baseline: `${FPS} fps`,
          ratio: ours.gaps > 0 ? 0 : ours.frames / ours.wallSeconds / FPS,
          limit: 0.95,
          atLeast: true,
        });
      } finally {
        paint.kill('SIGKILL');
        await desktop.stop();
      }
    }
  }
  return rows;
}

// The capturing child: streams the primary display until told to stop, then prints its figures.
async function streamChild(format, fps) {
  const capture = require(path.join(process.env.TESSORIN_BUILD_DIR, 'tessorin_capture.node'));
  const displays = (await capture.listSources()).filter((s) => s.kind === 'display');
  const display = displays.find((s) => s.primary) ?? displays[0];
  let seen = 0;
  let counting = false;
  let frames = 0;
  let gaps = 0;
  let last = -1;
  let start = 0n;
  const id = capture.startScreen(
    display.id,
    { fps, format },
    (frame) => {
      seen += 1;
      if (counting) {
        frames += 1;
        gaps += frame.sequence - last - 1;
      }
      last = frame.sequence;
      if (seen === WARM_UP_FRAMES) {
        counting = true;
        start = process.hrtime.bigint();
        process.stdout.write('warm\n');
      }
    },
    (error) => {
      console.error(error.code, error.message);
      process.exit(1);
    },
  );
  process.stdin.on('data', () => {
    const wallSeconds = Number(process.hrtime.bigint() - start) / 1e9;
    capture.stop(id);
    process.stdout.write(`${JSON.stringify({ frames, gaps, wallSeconds })}\n`);
    process.exit(0);
  });
}

if (require.main === module && process.argv[2] === 'stream') {
  streamChild(process.argv[3], Number(process.argv[4]));
}

module.exports = { x11Rows };

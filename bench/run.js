#!/usr/bin/env node
// npm run bench: builds the benchmarks into build-bench/, runs the C++ benchmarks (Google
// Benchmark) and the JavaScript delivery scenarios, and prints one table of ratios measured side by
// side in this run. Absolute times on a shared machine are not comparable between runs; ratios are.
//
// Options: --quick (short runs, for trying the bench out), --skip-build, --build-dir <dir>,
// --install (install missing system packages without asking), --update-doc (write the table into
// docs/benchmarks.md as the latest run). Google Benchmark (Debian's
// libbenchmark-dev) builds the C++ benchmarks; libyuv (libyuv-dev) is the conversion baseline,
// which the addons never link.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { run, root } = require('../scripts/build.js');
const { buildRows, formatTable, nativeRows } = require('./report.js');
const { x11Rows } = require('./x11.js');
const { pipewireRows } = require('./pipewire.js');
const { updateDocSection } = require('../scripts/doc-section.js');

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const skipBuild = args.includes('--skip-build');
const installConsent = args.includes('--install');
const updateDoc = args.includes('--update-doc');
const buildDirArg = args.indexOf('--build-dir');
const buildDir = path.resolve(root, buildDirArg >= 0 ? args[buildDirArg + 1] : 'build-bench');

// System packages the bench builds against: Google Benchmark always, libyuv for the conversion
// baseline, XCB's XTest for the xinput2 latency clicker (Linux). Nothing is installed without the user's yes (a prompt on a terminal, or --install).
const SYSTEM_PACKAGES = [
  { header: 'benchmark/benchmark.h', apt: 'libbenchmark-dev', brew: 'google-benchmark', required: true },
  { header: 'libyuv/convert_from_argb.h', apt: 'libyuv-dev', brew: 'libyuv', required: false },
  ...(process.platform === 'linux'
    ? [{ header: 'xcb/xtest.h', apt: 'libxcb-xtest0-dev', brew: null, required: false }]
    : []),
];
const INCLUDE_DIRS = ['/usr/include', '/usr/local/include', '/opt/homebrew/include'];
const XTEST_HEADER = '/usr/include/xcb/xtest.h';
// The Wayland rows' producer and bare consumer build against PipeWire's headers.
const PIPEWIRE_HEADER = '/usr/include/pipewire-0.3/pipewire/pipewire.h';

function log(message) {
  process.stderr.write(`bench: ${message}\n`);
}

function missingPackages() {
  return SYSTEM_PACKAGES.filter(({ header }) => !INCLUDE_DIRS.some((dir) => fs.existsSync(path.join(dir, header))));
}

function installCommand(missing) {
  if (process.platform === 'darwin') return ['brew', 'install', ...missing.map((p) => p.brew)];
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  return [...(asRoot ? [] : ['sudo']), 'apt-get', 'install', '-y', ...missing.map((p) => p.apt)];
}

async function askYesNo(question) {
  const readline = require('node:readline');
  const prompt = readline.createInterface({ input: process.stdin, output: process.stderr });
  const answer = await new Promise((resolve) => prompt.question(question, resolve));
  prompt.close();
  return /^y(es)?$/i.test(answer.trim());
}

// Says what is missing and how to install it; installs only with consent. Returns false when the
// bench can't be built.
async function ensureSystemPackages() {
  let missing = missingPackages();
  if (missing.length === 0) return true;
  const command = installCommand(missing);
  log(`missing: ${missing.map((p) => `${p.apt} (${p.required ? 'needed' : 'the libyuv baseline rows'})`).join(', ')}`);
  const interactive = Boolean(process.stdin.isTTY && process.stderr.isTTY);
  const consent = installConsent || (interactive && (await askYesNo(`bench: run "${command.join(' ')}" now? [y/N] `)));
  if (consent) {
    const result = spawnSync(command[0], command.slice(1), {
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
    });
    if (result.status !== 0) log(`"${command.join(' ')}" failed`);
    missing = missingPackages();
  } else {
    log(`to install: ${command.join(' ')}  (or run npm run bench -- --install)`);
  }
  if (missing.some((p) => p.required)) {
    log('Google Benchmark is needed to build the bench; stopping');
    return false;
  }
  if (missing.length > 0) log(`going on without ${missing.map((p) => p.apt).join(', ')}: their rows stay empty`);
  return true;
}

function headersDir() {
  const pkg = require.resolve('node-api-headers/package.json', { paths: [root] });
  return path.join(path.dirname(pkg), 'include');
}

function build() {
  run('cmake', [
    '-S', '.', '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DNODE_API_HEADERS_DIR=${headersDir()}`,
    // On for the X client that repaints the screen in the x11 rows; only the targets below build.
    '-DTESSORIN_BUILD_TESTS=ON',
    '-DTESSORIN_BUILD_BENCH=ON',
  ], { stdio: ['ignore', 'ignore', 'inherit'] });
  const targets = ['tessorin_bench', 'tessorin_bench_probe', 'tessorin_capture', 'tessorin_input'];
  if (process.platform === 'linux') targets.push('x11_paint_window');
  if (process.platform === 'linux' && fs.existsSync(XTEST_HEADER)) targets.push('tessorin_xtest_clicker');
  if (process.platform === 'linux' && fs.existsSync(PIPEWIRE_HEADER)) {
    targets.push('wayland_screen_producer', 'wayland_pipewire_restrict', 'wayland_frame_copier');
  }
  run('cmake', ['--build', buildDir, '--parallel', '2', '--target', ...targets], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}

// Runs the C++ benchmarks; their rows as report.js's nativeRows gives them.
// The X grab rows need a private X server of a given size; bench/x11.js runs them (filter and env).
function runNative({ filter = '-^x11/grab', env = process.env, name = 'native' } = {}) {
  const out = path.join(buildDir, 'bench', `${name}.json`);
  run(path.join(buildDir, 'bench', 'tessorin_bench'), [
    `--benchmark_out=${out}`,
    '--benchmark_out_format=json',
    `--benchmark_filter=${filter}`,
    `--benchmark_repetitions=${quick ? 2 : 5}`,
    '--benchmark_report_aggregates_only=true',
    `--benchmark_min_time=${quick ? 0.05 : 0.3}`,
  ], { stdio: ['ignore', 'ignore', 'inherit'], env });
  return nativeRows(JSON.parse(fs.readFileSync(out, 'utf8')));
}

function runScenario(name, seconds) {
  const scenarioArgs = [path.join(__dirname, 'scenarios.js'), name];
  if (seconds !== undefined) scenarioArgs.push(String(seconds));
  const result = spawnSync(process.execPath, scenarioArgs, {
    env: { ...process.env, TESSORIN_BUILD_DIR: buildDir },
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  if (result.status !== 0) {
    log(`scenario ${name} failed: ${(result.stderr || '').trim().split('\n').pop()}`);
    return null;
  }
  return JSON.parse(result.stdout.trim().split('\n').pop());
}

function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length === 0 ? NaN : sorted[Math.floor((sorted.length - 1) / 2)];
}

// The latency scenarios run in rounds; each figure is the median over the rounds. The hand-off
// pairs time our hand-off and the bare hop in turns within one run (twice as long, as each gets
// half the hand-offs); their spread is the widest over the rounds.
function runLatencies() {
  const rounds = quick ? 1 : 3;
  const seconds = quick ? 4 : 8;
  const pairs = ['frame-handoff-pair', 'batch-handoff-pair'];
  const names = [...pairs, 'batch-hop-latency', 'batch-record-hop-latency', 'frame-latency', 'input-latency'];
  const collected = Object.fromEntries(names.map((name) => [name, []]));
  for (let round = 0; round < rounds; round += 1) {
    for (const name of names) {
      log(`${name}, round ${round + 1} of ${rounds}`);
      const result = runScenario(name, pairs.includes(name) ? 2 * seconds : seconds);
      if (result) collected[name].push(result);
    }
  }
  const summary = {};
  for (const name of names) {
    const results = collected[name];
    if (results.length === 0) {
      summary[name] = null;
      continue;
    }
    summary[name] = {
      medianUs: median(results.map((r) => r.medianUs)),
      p99Us: median(results.map((r) => r.p99Us)),
    };
    if (pairs.includes(name)) {
      Object.assign(summary[name], {
        hopMedianUs: median(results.map((r) => r.hopMedianUs)),
        ratio: median(results.map((r) => r.ratio)),
        spread: [Math.min(...results.map((r) => r.spread[0])), Math.max(...results.map((r) => r.spread[1]))],
      });
    }
  }
  return summary;
}

function machine() {
  const cpus = os.cpus();
  const flags = fs.existsSync('/proc/cpuinfo') ? fs.readFileSync('/proc/cpuinfo', 'utf8') : '';
  const has = (flag) => new RegExp(`\\b${flag}\\b`).test(flags);
  const isa = ['avx512bw', 'avx2', 'ssse3', 'sse2'].filter(has);
  return `${cpus[0]?.model ?? 'unknown CPU'}, ${cpus.length} cores, ${Math.round(os.totalmem() / 2 ** 30)} GiB, ` +
    `${isa.join('/') || os.arch()}, ${os.type()} ${os.release()}, Node ${process.version}`;
}

async function main() {
  if (!(await ensureSystemPackages())) {
    process.exitCode = 1;
    return;
  }
  if (!skipBuild) build();
  log('native benchmarks');
  const native = runNative();
  const latency = runLatencies();
  log('NV12 streams');
  const nv12 = runScenario('nv12-stream', quick ? 4 : 10);
  const nv12OnePass = runScenario('nv12-one-pass-stream', quick ? 4 : 10);
  log('BGRA stream (RSS)');
  const bgra = runScenario('bgra-stream', quick ? 10 : 60);
  log('keep-every-Buffer stream');
  const keepAll = runScenario('keep-all', quick ? 1 : 1.5);
  log('clock cost from JavaScript');
  const nowCost = runScenario('now-cost');
  log('xinput2: XTest click to onEvents on a private Xvfb');
  const xinput2 = process.platform === 'linux' ? runScenario('xinput2-latency', quick ? 3 : 8) : null;
  const rows = buildRows({ native, latency, nv12, nv12OnePass, bgra, keepAll, nowCost });
  if (process.platform === 'linux') rows.push(...(await x11Rows({ buildDir, quick, log, runNative })));
  if (process.platform === 'linux') rows.push(...(await pipewireRows({ buildDir, quick, log })));
  const table = formatTable(rows);
  let latencyLine = '';
  if (xinput2?.skipped) {
    latencyLine = `xinput2 latency: skipped (${xinput2.skipped})\n`;
  } else if (xinput2) {
    const ms = (us) => (us / 1000).toFixed(3);
    latencyLine =
      `xinput2 latency, XTest click -> onEvents: median ${ms(xinput2.medianUs)} ms, p99 ${ms(xinput2.p99Us)} ms ` +
      `(to our input thread: median ${ms(xinput2.threadMedianUs)} ms; ${xinput2.received} of ${xinput2.sent} clicks; goal <= 1 ms)\n`;
  }
  process.stdout.write(`Machine: ${machine()}\n${table}${latencyLine}`);
  if (updateDoc) {
    const date = new Date().toISOString().slice(0, 10);
    const command = `npm run bench${quick ? ' -- --quick' : ''}`;
    const file = updateDocSection('bench', `Latest run, ${date}, on ${machine()} (\`${command}\`):\n\n${table}\n${latencyLine}`);
    log(`wrote the table into ${path.relative(root, file)}`);
  }
}

main().catch((error) => {
  log(error.stack ?? String(error));
  process.exitCode = 1;
});

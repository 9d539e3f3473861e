#!/usr/bin/env node
// npm run fuzz -- [--seconds N] [--replay] [--only name,name]
// Builds the libFuzzer targets of test/fuzz with clang (ASan + UBSan) into build-fuzz, replays
// each target's committed seed corpus, then fuzzes each for N seconds (default 10) from the seeds
// plus what earlier runs found (kept in build-fuzz/corpus, never written into the repository).
// --replay only replays the seeds. Prints the executions per target and fails on any finding.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { run, root } = require('./build.js');

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : undefined;
}
const seconds = Number(option('seconds') ?? 10);
const replayOnly = process.argv.includes('--replay');
const only = option('only')?.split(',');

const buildDir = path.join(root, 'build-fuzz');
const seedsDir = path.join(root, 'test', 'fuzz', 'corpus');
const targets = fs
  .readdirSync(seedsDir)
  .filter((name) => !only || only.includes(name))
  .sort();

if (spawnSync('clang++', ['--version']).status !== 0) {
  console.error('tessorin-native: the fuzzers need clang++ (apt-get install clang libclang-rt-dev)');
  process.exit(1);
}
const headers = path.join(path.dirname(require.resolve('node-api-headers/package.json', { paths: [root] })), 'include');
run('cmake', ['-S', '.', '-B', buildDir, '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTESSORIN_BUILD_FUZZERS=ON', `-DNODE_API_HEADERS_DIR=${headers}`], {
  env: { ...process.env, CC: 'clang', CXX: 'clang++' },
});
run('cmake', ['--build', buildDir, '--target', 'fuzzers', '--parallel', '2']);

const env = { ...process.env, UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1', ASAN_OPTIONS: 'detect_leaks=1' };

// Runs one libFuzzer invocation; returns its executions, or null when it found something.
function libfuzzer(target, args) {
  const artifacts = path.join(buildDir, 'artifacts');
  fs.mkdirSync(artifacts, { recursive: true });
  const result = spawnSync(
    path.join(buildDir, 'test', 'fuzz', target),
    ['-print_final_stats=1', '-timeout=20', '-rss_limit_mb=2048', `-artifact_prefix=${artifacts}/${target}-`, ...args],
    { env, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 },
  );
  const executions = Number(/stat::number_of_executed_units:\s*(\d+)/.exec(result.stderr)?.[1] ?? NaN);
  if (result.status !== 0) {
    console.error(result.stderr.split('\n').slice(-40).join('\n'));
    return null;
  }
  return executions;
}

let failed = 0;
let total = 0;
const rows = [];
for (const target of targets) {
  const seeds = path.join(seedsDir, target);
  const replayed = libfuzzer(target, ['-runs=0', seeds]);
  let fuzzed = 0;
  if (replayed !== null && !replayOnly) {
    const kept = path.join(buildDir, 'corpus', target);
    fs.mkdirSync(kept, { recursive: true });
    fuzzed = libfuzzer(target, [`-max_total_time=${seconds}`, kept, seeds]);
  }
  if (replayed === null || fuzzed === null) failed++;
  total += (replayed ?? 0) + (fuzzed ?? 0);
  rows.push(`${target.padEnd(24)} seeds ${String(fs.readdirSync(seeds).length).padStart(3)}  ` +
    `executions ${String(fuzzed ?? 'FAILED').padStart(10)}${replayed === null ? '  (seed replay FAILED)' : ''}`);
}
console.log(rows.join('\n'));
console.log(`fuzz: ${targets.length} targets, ${total} executions${replayOnly ? ' (seed replay only)' : `, ${seconds} s each`}; ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

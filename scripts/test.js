#!/usr/bin/env node
// The test command: builds the addons with the C++ tests, runs them through CTest, then runs the
// JavaScript tests with Node's test runner. TESSORIN_BUILD_DIR picks another build (for example
// the sanitizer build, with TESSORIN_SANITIZE=1 for AddressSanitizer + UndefinedBehaviorSanitizer
// or TESSORIN_SANITIZE=thread for ThreadSanitizer) whose addons the JavaScript tests then load;
// TESSORIN_NODE_PRELOAD lists libraries to preload into node for them.
'use strict';

const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { build, run, root } = require('./build.js');

const buildDir = process.env.TESSORIN_BUILD_DIR || 'build';
const sanitize = { 1: 'address', thread: 'thread' }[process.env.TESSORIN_SANITIZE] || false;
const skipBuild = process.env.TESSORIN_SKIP_BUILD === '1';

if (!skipBuild) build({ buildDir, tests: true, sanitize, buildType: sanitize ? 'RelWithDebInfo' : 'Release' });
// Death tests fork a threaded process, which ThreadSanitizer does not support.
const skipTests = sanitize === 'thread' ? ['-E', 'DeathTest'] : [];
run('ctest', ['--test-dir', buildDir, '--output-on-failure', '--timeout', '300', ...skipTests]);

const jsTests = fs
  .readdirSync(path.join(root, 'test', 'js'))
  .filter((name) => name.endsWith('.test.js'))
  .sort()
  .map((name) => path.join('test', 'js', name));
const env = { ...process.env, TESSORIN_BUILD_DIR: path.resolve(root, buildDir) };
// A sanitizer build needs its runtimes loaded before node itself.
if (process.env.TESSORIN_NODE_PRELOAD) env.LD_PRELOAD = process.env.TESSORIN_NODE_PRELOAD;
// One file at a time, each in a test run of its own: the files start processes, sessions and
// load, and would disturb each other side by side. (Node 18 and 20 have no --test-concurrency.)
const failed = [];
for (const file of jsTests) {
  const result = spawnSync(process.execPath, ['--test', file], { cwd: root, stdio: 'inherit', env });
  if (result.status !== 0) failed.push(`${file} (${result.error?.message ?? result.signal ?? `status ${result.status}`})`);
}
if (failed.length > 0) {
  console.error(`tessorin-native: JavaScript tests failed in ${failed.join(', ')}`);
  process.exit(1);
}

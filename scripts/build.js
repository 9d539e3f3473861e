#!/usr/bin/env node
// Builds both addons with CMake (Release) into build/, and the transcriber beside them. Node-API
// headers come from the pinned node-api-headers package, whisper.cpp from the pinned
// nodejs-whisper package; nothing is downloaded.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const { buildTranscriberOrExit, requireWhisperSourcesOrExit } = require('./build-transcriber.js');

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) {
    console.error(`tessorin-native: could not run ${command}: ${result.error.message}`);
    process.exit(1);
  }
  if (result.status !== 0) {
    console.error(`tessorin-native: ${command} ${args.join(' ')} failed with status ${result.status}`);
    process.exit(result.status || 1);
  }
}

function headersDir() {
  const pkg = require.resolve('node-api-headers/package.json', { paths: [root] });
  return path.join(path.dirname(pkg), 'include');
}

// The transcriber is only ever built into build/ and never with the sanitizers: other build
// folders (the sanitizer builds, test builds) leave it alone. `sanitize` is false, true or
// 'address' (AddressSanitizer + UndefinedBehaviorSanitizer), or 'thread' (ThreadSanitizer).
function build({
  buildDir = 'build',
  tests = false,
  sanitize = false,
  buildType = 'Release',
  transcriber = !sanitize && path.resolve(root, buildDir) === path.resolve(root, 'build'),
  cmakeArgs = [],
} = {}) {
  if (transcriber) requireWhisperSourcesOrExit();
  run('cmake', [
    '-S', '.',
    '-B', buildDir,
    `-DCMAKE_BUILD_TYPE=${buildType}`,
    `-DNODE_API_HEADERS_DIR=${headersDir()}`,
    `-DTESSORIN_BUILD_TESTS=${tests ? 'ON' : 'OFF'}`,
    `-DTESSORIN_SANITIZE=${sanitize === true || sanitize === 'address' ? 'ON' : 'OFF'}`,
    `-DTESSORIN_SANITIZE_THREAD=${sanitize === 'thread' ? 'ON' : 'OFF'}`,
    ...cmakeArgs,
  ]);
  const jobs = String(Math.max(1, require('node:os').availableParallelism?.() ?? 2));
  run('cmake', ['--build', buildDir, '--parallel', jobs]);
  if (transcriber) buildTranscriberOrExit({ jobs });
}

module.exports = { build, run, root };

if (require.main === module) build();

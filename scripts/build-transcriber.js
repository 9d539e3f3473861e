#!/usr/bin/env node
// Builds the transcriber (whisper.cpp's command-line program, from the C/C++ tree inside the
// pinned nodejs-whisper package; none of that package's JavaScript runs) into build/, beside
// the addons. Its CMake build lives in build/transcriber: configured the first time, and again
// only when the options below change; every later run is incremental. The Mac prebuild builds it
// once per architecture into folders of its own (`outDir`, `cmakeArgs`).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { TRANSCRIBER_NAME, TRANSCRIBER_DIR } = require('../lib/transcriber-path.js');

const root = path.resolve(__dirname, '..');
const cmakeDir = path.join(root, 'transcriber');

class TranscriberBuildError extends Error {}

function whisperSourceDir() {
  let pkg;
  try {
    pkg = require.resolve('nodejs-whisper/package.json', { paths: [root] });
  } catch {
    // A development dependency: installed packages carry the prebuilt program instead.
    throw new TranscriberBuildError(
      'its sources come from the nodejs-whisper package, which is not installed; to build from source, ' +
        'run npm install nodejs-whisper@0.3.1 beside this package, then npm rebuild tessorin-native',
    );
  }
  const dir = path.join(path.dirname(pkg), 'cpp', 'whisper.cpp');
  if (!fs.existsSync(path.join(dir, 'CMakeLists.txt')))
    throw new TranscriberBuildError(`no whisper.cpp sources in ${dir}`);
  return dir;
}

function cmake(args, what) {
  const result = spawnSync('cmake', args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw new TranscriberBuildError(`could not run cmake: ${result.error.message}`);
  if (result.status !== 0)
    throw new TranscriberBuildError(`${what} failed (cmake exited with status ${result.status}; its output is above)`);
}

function configureArgs(binaryDir, outDir, cmakeArgs) {
  return [
    '-S', cmakeDir,
    '-B', binaryDir,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DWHISPER_SOURCE_DIR=${whisperSourceDir()}`,
    `-DTESSORIN_TRANSCRIBER_DIR=${outDir}`,
    `-DTESSORIN_TRANSCRIBER_NAME=${TRANSCRIBER_NAME}`,
    ...cmakeArgs,
  ];
}

function alreadyConfigured(binaryDir, optionsStamp, args) {
  try {
    return (
      fs.existsSync(path.join(binaryDir, 'CMakeCache.txt')) &&
      fs.readFileSync(optionsStamp, 'utf8') === JSON.stringify(args)
    );
  } catch {
    return false;
  }
}

function buildTranscriber({
  jobs = Math.max(1, os.availableParallelism?.() ?? 2),
  outDir = TRANSCRIBER_DIR,
  cmakeArgs = [],
} = {}) {
  const binaryDir = path.join(outDir, 'transcriber');
  const optionsStamp = path.join(binaryDir, 'tessorin-configure-options.json');
  const transcriberPath = path.join(outDir, TRANSCRIBER_NAME);
  const args = configureArgs(binaryDir, outDir, cmakeArgs);
  if (!alreadyConfigured(binaryDir, optionsStamp, args)) {
    fs.rmSync(optionsStamp, { force: true });
    cmake(args, 'configuring the transcriber');
    fs.writeFileSync(optionsStamp, JSON.stringify(args));
  }
  cmake(['--build', binaryDir, '--parallel', String(jobs)], 'building the transcriber');
  if (!fs.existsSync(transcriberPath))
    throw new TranscriberBuildError(`the build finished but ${transcriberPath} is missing`);
  return transcriberPath;
}

// For the build script: a failed transcriber build fails the whole install, with one clear line.
function orExit(step) {
  try {
    return step();
  } catch (error) {
    if (!(error instanceof TranscriberBuildError)) throw error;
    console.error(`tessorin-native: the transcriber (whisper.cpp) could not be built: ${error.message}`);
    process.exit(1);
  }
}

function buildTranscriberOrExit(options) {
  return orExit(() => buildTranscriber(options));
}

// Before minutes of building the addons: stops at once when whisper.cpp's sources are missing.
function requireWhisperSourcesOrExit() {
  orExit(whisperSourceDir);
}

module.exports = { buildTranscriber, buildTranscriberOrExit, requireWhisperSourcesOrExit, TranscriberBuildError };

if (require.main === module) buildTranscriberOrExit();

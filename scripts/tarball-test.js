#!/usr/bin/env node
// The package as a user gets it: `npm pack` (which makes this platform's prebuilds when they are
// missing), installed into an empty project on a PATH that holds only node, npm and a shell, so
// that no compiler, CMake or make can be reached. The install must use the prebuild and build
// nothing; then the mocks capture, `npx tessorin-record --mock --seconds 1` records, and the
// transcriber runs. Prints how long each step took.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const BUILD_TOOLS = ['cc', 'gcc', 'c++', 'g++', 'clang', 'cmake', 'make'];

function fail(message) {
  console.error(`tarball test: ${message}`);
  process.exit(1);
}

function step(title, command, args, options) {
  const started = process.hrtime.bigint();
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 600_000, ...options });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(`tarball test: ${title}: ${seconds.toFixed(1)} s`);
  if (result.error) fail(`${title}: ${result.error.message}`);
  if (result.status !== 0) fail(`${title} exited with status ${result.status}:\n${result.stdout}${result.stderr}`);
  return result;
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// A folder of links to node, npm, npx and sh: the whole PATH of the steps below.
function minimalPath(dir) {
  fs.mkdirSync(dir);
  const tools = { node: process.execPath, npm: onPath('npm'), npx: onPath('npx'), sh: '/bin/sh' };
  for (const [name, target] of Object.entries(tools)) {
    if (!target) fail(`${name} is not on PATH`);
    fs.symlinkSync(target, path.join(dir, name));
  }
  return dir;
}

function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-tarball-'));
  try {
    const { stdout: packed } = step('npm pack (prebuilds made where missing)', 'npm', ['pack', '--json', '--pack-destination', scratch], {
      cwd: root,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const [{ filename, files: packedFiles }] = JSON.parse(packed.slice(packed.search(/^\[\s*\{/m)));
    const tarball = path.join(scratch, path.basename(filename));
    const shipped = packedFiles.map((file) => file.path).filter((file) => file.startsWith('prebuilds/'));
    console.log(`tarball test: ${path.basename(tarball)}, ${(fs.statSync(tarball).size / 1e6).toFixed(1)} MB, with ${shipped.join(', ')}`);

    const bin = minimalPath(path.join(scratch, 'bin'));
    const app = path.join(scratch, 'app');
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'tarball-app', private: true }));
    const env = { ...process.env, PATH: bin };
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'TESSORIN_BUILD_DIR', 'npm_config_build_from_source']) delete env[name];
    const reachable = BUILD_TOOLS.filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`], { env }).status === 0);
    if (reachable.length > 0) fail(`the minimal PATH reaches ${reachable.join(', ')}`);

    const { stdout: installed } = step('npm install of the tarball', 'npm', ['install', '--no-audit', '--no-fund', '--foreground-scripts', tarball], { cwd: app, env });
    if (!installed.includes('using the prebuilt binaries')) fail(`the install did not use the prebuild:\n${installed}`);
    const pkg = path.join(app, 'node_modules', 'tessorin-native');
    if (fs.existsSync(path.join(pkg, 'build'))) fail('the install made a build folder');

    const capture = `
      const { capture, input, transcriberPath } = require('tessorin-native');
      let frames = 0, batches = 0;
      const screen = capture.startScreen('mock-display-1', { fps: 30, format: 'nv12' }, () => frames++, (e) => { throw new Error(e.message); });
      const keys = input.start({ hz: 60 }, () => batches++, (e) => { throw new Error(e.message); });
      setTimeout(() => {
        capture.stop(screen); input.stop(keys);
        if (frames === 0 || batches === 0) throw new Error(frames + ' frames, ' + batches + ' input batches');
        console.log(JSON.stringify({ frames, batches, transcriberPath }));
      }, 1000);`;
    const mockEnv = { ...env, TESSORIN_CAPTURE_MOCK: '1', TESSORIN_INPUT_MOCK: '1' };
    const used = JSON.parse(step('capture with the mocks', 'node', ['-e', capture], { cwd: app, env: mockEnv }).stdout);
    console.log(`tarball test: ${used.frames} frames and ${used.batches} input batches in a second`);

    step('npx tessorin-record --mock --seconds 1', 'npx', ['tessorin-record', '--mock', '--seconds', '1', '--out', 'recording'], {
      cwd: app,
      env,
    });
    const written = fs.readdirSync(path.join(app, 'recording')).filter((name) => fs.statSync(path.join(app, 'recording', name)).size > 0);
    if (written.length === 0) fail('the recorder wrote nothing');
    console.log(`tarball test: the recorder wrote ${written.join(', ')}`);

    if (!used.transcriberPath.startsWith(path.join(pkg, 'prebuilds') + path.sep))
      fail(`the transcriber is not the prebuilt one: ${used.transcriberPath}`);
    const help = step('the transcriber prints its usage', used.transcriberPath, ['--help'], { cwd: app, env });
    const usage = help.stdout + help.stderr;
    if (!/usage: .*tessorin-transcribe/.test(usage)) fail(`unexpected usage text:\n${usage}`);
    console.log('tarball test: passed');
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main();

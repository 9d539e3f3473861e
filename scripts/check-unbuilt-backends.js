#!/usr/bin/env node
// Checks a build made with desktop headers missing (CI builds one with TESSORIN_PRETEND_MISSING):
// the mocks still work, and the Linux backends it left out fail at once with NOT_AVAILABLE naming
// the packages to install and saying to rebuild.
// Usage: check-unbuilt-backends.js <build dir> <package that must be named>...
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');

async function mocks() {
  const capture = require(path.join(root, 'capture.js'));
  const input = require(path.join(root, 'input.js'));
  assert.equal(capture.backend(), 'mock');
  assert.equal(input.backend(), 'mock');
  const sources = await capture.listSources();
  assert.ok(sources.length > 0);
  const frame = await new Promise((resolve, reject) => {
    const id = capture.startScreen(sources[0].id, { maxWidth: 64, maxHeight: 64 }, (f) => {
      capture.stop(id);
      resolve(f);
    }, reject);
  });
  assert.ok(frame.data.length > 0);
  const events = await new Promise((resolve, reject) => {
    const id = input.start({ rate: 60 }, (batch) => {
      input.stop(id);
      resolve(batch);
    }, reject);
  });
  assert.ok(events.length > 0);
}

// The failure of a left-out backend: NOT_AVAILABLE naming each of `pkgs`, saying to rebuild.
const named = (pkgs) => (error) => {
  assert.equal(error.reason, 'NOT_AVAILABLE', error.message);
  for (const pkg of pkgs) assert.ok(error.message.includes(pkg), `${error.message} names ${pkg}`);
  assert.match(error.message, /sudo apt-get install .*`, then run `npm rebuild`\.$/);
  return true;
};

// A Wayland session with no X server: the portal backend's stand-in is chosen and says what to
// install.
async function unbuiltWayland(packages) {
  const capture = require(path.join(root, 'capture.js'));
  assert.equal(capture.backend(), 'pipewire');
  assert.equal(capture.capabilities().windowExclusion, false);
  const wanted = packages.filter((pkg) => ['libpipewire-0.3-dev', 'libspa-0.2-dev', 'libsystemd-dev'].includes(pkg));
  await assert.rejects(capture.listSources(), named(wanted));
  assert.throws(() => capture.startScreen('portal-screen', {}, () => {}, () => {}), named(wanted));
}

async function unbuilt(packages) {
  const capture = require(path.join(root, 'capture.js'));
  const input = require(path.join(root, 'input.js'));
  // The headers each backend needs, by package (as cmake/desktop_headers.cmake lists them).
  const want = (...owned) => packages.filter((pkg) => owned.includes(pkg));
  assert.equal(capture.backend(), 'x11');
  assert.equal(input.backend(), 'xinput2');
  const screen = want('libxcb1-dev', 'libxcb-shm0-dev', 'libxcb-randr0-dev', 'libxcb-xfixes0-dev',
    'libxcb-composite0-dev', 'libxcb-damage0-dev');
  if (screen.length > 0) {
    await assert.rejects(capture.listSources(), named(screen));
    assert.throws(() => capture.startScreen('display:1', {}, () => {}, () => {}), named(screen));
  }
  if (packages.includes('libpulse-dev')) {
    assert.throws(() => capture.startSystemAudio(() => {}, () => {}), named(['libpulse-dev']));
  }
  const keys = want('libxcb1-dev', 'libxcb-xinput-dev', 'libxcb-xkb-dev', 'libxkbcommon-dev', 'libxkbcommon-x11-dev');
  if (keys.length > 0) assert.throws(() => input.start({}, () => {}, () => {}), named(keys));
}

if (process.argv[2] === '--child') {
  const [mode, ...packages] = process.argv.slice(3);
  const checks = { mocks, unbuilt, 'unbuilt-wayland': unbuiltWayland };
  checks[mode](packages).then(
    () => process.exit(0),
    (error) => {
      console.error(error);
      process.exit(1);
    },
  );
} else {
  const [buildDir, ...packages] = process.argv.slice(2);
  const env = { ...process.env, TESSORIN_BUILD_DIR: path.resolve(buildDir) };
  delete env.TESSORIN_CAPTURE_MOCK;
  delete env.TESSORIN_INPUT_MOCK;
  // Linux picks its capture backend by the session: none here but the one each child sets.
  delete env.WAYLAND_DISPLAY;
  // The backend is chosen once per process: one child per choice.
  const children = [['mocks', { TESSORIN_CAPTURE_MOCK: '1', TESSORIN_INPUT_MOCK: '1' }], ['unbuilt', {}]];
  if (packages.includes('libpipewire-0.3-dev')) children.push(['unbuilt-wayland', { WAYLAND_DISPLAY: 'tessorin-test' }]);
  for (const [mode, extra] of children) {
    const childEnv = { ...env, ...extra };
    if (mode === 'unbuilt-wayland') delete childEnv.DISPLAY;
    const child = spawnSync(process.execPath, [__filename, '--child', mode, ...packages], {
      env: childEnv,
      stdio: 'inherit',
      timeout: 60000,
    });
    if (child.status !== 0) {
      console.error(`check-unbuilt-backends: the ${mode} check failed`);
      process.exit(1);
    }
  }
  console.log('check-unbuilt-backends: mocks work; the backends left out say what to install');
}

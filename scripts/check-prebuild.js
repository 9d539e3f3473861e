'use strict';
// Whether a folder of prebuilt binaries works on this machine: both addons load in a child node
// (a binary linked against a newer C library than the machine's fails right there, and must not
// take the installing process with it), and the transcriber starts. A processor without the
// transcriber's instruction set is no reason to build: a build from source has the same baseline,
// and the program says so when it is used.
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { prebuildAddonName } = require('../lib/prebuilds.js');
const { TRANSCRIBER_NAME } = require('../lib/transcriber-path.js');

const ADDONS = ['tessorin_capture', 'tessorin_input'];
// The real backends each platform's prebuild must carry (the mocks are in every build).
const EXPECTED_BACKENDS = {
  linux: { capture: 'x11', input: 'xinput2' },
  darwin: { capture: 'screencapturekit', input: 'cgeventtap' },
};

function firstLine(text) {
  return (
    String(text)
      .split('\n')
      .find((line) => line.trim() !== '')
      ?.trim() ?? ''
  );
}

// { ok: true } or { ok: false, reason }. With `backends`, also that the addons were built with
// this platform's real backends (a prebuild made without the Linux headers would lack them).
function checkPrebuild(dir, { backends = false } = {}) {
  const [capture, input] = ADDONS.map((name) => path.join(dir, prebuildAddonName(name)));
  const script = backends
    ? `const c = require(${JSON.stringify(capture)}), i = require(${JSON.stringify(input)});
       process.stdout.write(JSON.stringify({ capture: c.backend(), input: i.backend() }));`
    : `require(${JSON.stringify(capture)}); require(${JSON.stringify(input)});`;
  const env = { ...process.env };
  // Nothing may reach a real display or pick the mocks while the backends are named.
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'TESSORIN_CAPTURE_MOCK', 'TESSORIN_INPUT_MOCK']) delete env[name];
  const loaded = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env, timeout: 60_000 });
  if (loaded.error) return { ok: false, reason: `could not run node: ${loaded.error.message}` };
  if (loaded.status !== 0) {
    const message = firstLine(loaded.stderr.split('\n').find((line) => /Error/.test(line)) ?? loaded.stderr);
    return { ok: false, reason: `the addons do not load (${message || `status ${loaded.status}`})` };
  }
  if (backends) {
    const expected = EXPECTED_BACKENDS[process.platform];
    const found = JSON.parse(loaded.stdout);
    if (expected && (found.capture !== expected.capture || found.input !== expected.input))
      return {
        ok: false,
        reason: `the addons have the backends ${found.capture} and ${found.input}, not ${expected.capture} and ${expected.input}`,
      };
  }

  const transcriber = spawnSync(path.join(dir, TRANSCRIBER_NAME), ['--version'], { encoding: 'utf8', timeout: 60_000 });
  if (transcriber.error) return { ok: false, reason: `the transcriber does not start (${transcriber.error.message})` };
  if (transcriber.status !== 0 && !transcriber.stderr.startsWith('error: this processor lacks'))
    return { ok: false, reason: `the transcriber does not start (${firstLine(transcriber.stderr) || `status ${transcriber.status}`})` };
  return { ok: true };
}

module.exports = { ADDONS, checkPrebuild };

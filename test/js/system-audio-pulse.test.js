'use strict';
// System audio against a real PulseAudio: the C++ recording tests run with PULSE_SERVER pointing
// at a private server with a null sink, one server per group because the last group takes the
// server's connections away.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startDesktop, desktopSkipReason } = require('./desktop-servers');

const buildDir = path.resolve(process.env.TESSORIN_BUILD_DIR || path.join(__dirname, '..', '..', 'build'));
const program = path.join(buildDir, 'test', 'cpp', 'pulse_audio_test');

function skipReason() {
  const desktop = desktopSkipReason({ sound: true });
  if (desktop) return desktop;
  if (!fs.existsSync(program)) return `needs the C++ tests built: ${program} is missing (npm test builds it)`;
  return null;
}

function runGroup(filter, env) {
  const result = spawnSync(program, [`--gtest_filter=${filter}`], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 120000,
  });
  const output = `${result.stdout}\n${result.stderr}`;
  assert.equal(result.status, 0, output);
  assert.doesNotMatch(output, /SKIPPED/, output);
  assert.match(output, /\[ {2}PASSED {2}\]/, output);
}

for (const [group, filter] of [
  ['records the default sink', 'PulseSystemAudioTest.*'],
  ['ends with SOURCE_LOST when the server goes away', 'PulseSystemAudioServerGoneTest.*'],
]) {
  describe(`PulseAudio system audio ${group}`, { skip: skipReason() ?? false }, () => {
    let desktop;
    before(async () => (desktop = await startDesktop({ sound: true })));
    after(() => desktop?.stop());

    it('passes against a private server', () => runGroup(filter, desktop.env));
  });
}

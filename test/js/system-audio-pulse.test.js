'use strict';
// System audio against a real PulseAudio: the C++ recording tests run with PULSE_SERVER pointing
// at a private server with a null sink, one server per group because the last group takes the
// server's connections away.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startDesktop, desktopSkipReason, toolEnv } = require('./desktop-servers');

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
    // The test program carries its own sanitizer runtime, if any; the tools it runs must not.
    env: toolEnv({ ...env, TESSORIN_TEST_PULSE_SERVER: env.PULSE_SERVER }),
    encoding: 'utf8',
    timeout: 120000,
  });
  const output = `${result.stdout}\n${result.stderr}`;
  assert.equal(result.status, 0, output);
  assert.doesNotMatch(output, /SKIPPED/, output);
  assert.match(output, /\[ {2}PASSED {2}\]/, output);
}

for (const [group, filter] of [
  ['records the default sink', 'PulseSystemAudioTest.*:PulseSystemAudioTest/*'],
  ['ends with SOURCE_LOST when the server goes away', 'PulseSystemAudioServerGoneTest.*'],
]) {
  describe(`PulseAudio system audio ${group}`, { skip: skipReason() ?? false }, () => {
    let desktop;
    before(async () => (desktop = await startDesktop({ sound: true })));
    after(() => desktop?.stop());

    it('passes against a private server', () => runGroup(filter, desktop.env));
  });
}

describe('startSystemAudio on the x11 backend', { skip: skipReason() ?? false }, () => {
  let desktop;
  let capture;
  before(async () => {
    desktop = await startDesktop({ sound: true });
    delete process.env.TESSORIN_CAPTURE_MOCK;
    Object.assign(process.env, desktop.env);
    capture = require('../../capture.js');
  });
  after(() => desktop?.stop());

  it('delivers 10 ms chunks of 48 kHz stereo float from the default sink', async () => {
    const { collectAudio } = require('./helpers.js');
    assert.equal(capture.backend(), 'x11');
    const chunks = await collectAudio(capture, 20);
    for (const chunk of chunks) {
      assert.equal(chunk.sampleRate, 48000);
      assert.equal(chunk.channels, 2);
      assert.equal(chunk.data.length, 480 * 2 * 4);
    }
    for (let i = 1; i < chunks.length; i++) assert.ok(chunks[i].timestampUs > chunks[i - 1].timestampUs);
  });

  it('without a sound server fails at once with NOT_AVAILABLE while screens still list', async () => {
    const saved = process.env.PULSE_SERVER;
    process.env.PULSE_SERVER = 'unix:/nonexistent/tessorin/native';
    try {
      assert.throws(() => capture.startSystemAudio(() => {}, () => {}), {
        code: 'GenericFailure',
        message: /^\[NOT_AVAILABLE\] No sound server is reachable \(.*\)\. Start PulseAudio or PipeWire's pulse service/,
      });
    } finally {
      process.env.PULSE_SERVER = saved;
    }
    const sources = await capture.listSources();
    assert.ok(sources.some((source) => source.kind === 'display'), JSON.stringify(sources));
  });
});

'use strict';
// Which backends the recorder asks the addons for. The addons pick theirs once, from the mock
// variables, so these are set before either is loaded.
const MOCK_VARIABLES = ['TESSORIN_CAPTURE_MOCK', 'TESSORIN_INPUT_MOCK'];

// Where the addons record the real screen, audio and input: on macOS, and on Linux when an X
// display (or XWayland's) is named.
function hasRealBackends(platform, env) {
  if (platform === 'darwin') return true;
  return platform === 'linux' && Boolean(env.DISPLAY);
}

// --mock forces the mocks; where there are no real backends the mocks are used unless the
// caller set the variables already.
function chooseBackends(env, platform, forceMock) {
  const real = hasRealBackends(platform, env);
  for (const name of MOCK_VARIABLES) {
    if (forceMock || (!real && env[name] === undefined)) env[name] = '1';
  }
}

// The display recorded by default: the mocks' first display (whose content the tests know), else
// the primary one, else the first.
function mainDisplay(sources, backend) {
  const displays = sources.filter((source) => source.kind === 'display');
  if (backend === 'mock') return displays.find((source) => source.id === 'mock-display-1');
  return displays.find((source) => source.primary) ?? displays[0];
}

module.exports = { hasRealBackends, chooseBackends, mainDisplay };

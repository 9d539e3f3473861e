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

module.exports = { hasRealBackends, chooseBackends };

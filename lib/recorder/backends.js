'use strict';
// Which backends the recorder asks the addons for. The addons pick theirs once, from the mock
// variables, so these are set before either is loaded.
const MOCK_VARIABLES = ['TESSORIN_CAPTURE_MOCK', 'TESSORIN_INPUT_MOCK'];

// Platforms where the addons record the real screen, audio and input.
function hasRealBackends(platform) {
  return platform === 'darwin';
}

// --mock forces the mocks; elsewhere than on a platform with real backends the mocks are used
// unless the caller set the variables already.
function chooseBackends(env, platform, forceMock) {
  for (const name of MOCK_VARIABLES) {
    if (forceMock || (!hasRealBackends(platform) && env[name] === undefined)) env[name] = '1';
  }
}

module.exports = { hasRealBackends, chooseBackends };

'use strict';
// The capture addon's frame builder (capture/src/js_frame_builder.hpp): the addon hands over the
// pixels' Buffer and the frame's numbers in one Float64Array, reused for every frame, and makes
// this one call; the frame object is built here, as an object literal, and handed to onFrame: the
// object the addon itself would build, its properties in the same order.

const FORMAT_NAMES = ['bgra', 'nv12'];

// numbers: width, height, format (an index into FORMAT_NAMES), timestampUs, sequence.
function buildFrame(onFrame, data, numbers) {
  onFrame({
    data,
    width: numbers[0],
    height: numbers[1],
    format: FORMAT_NAMES[numbers[2]],
    timestampUs: numbers[3],
    sequence: numbers[4],
  });
}

// Gives `addon` (the capture addon's module object) the builder, then takes the hook away so
// that the module object shows only its functions.
function installFrameBuilder(addon) {
  if (typeof addon.installFrameBuilder !== 'function') return;
  addon.installFrameBuilder(buildFrame);
  delete addon.installFrameBuilder;
}

module.exports = { buildFrame, installFrameBuilder };

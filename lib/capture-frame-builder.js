'use strict';
// The capture addon's frame builder (capture/src/js_frame_builder.hpp): the addon makes the
// frame's values and this one call; the frame object is built here, as an object literal, and
// handed to onFrame: the object the addon itself would build, its properties in the same order.

function buildFrame(onFrame, data, width, height, format, timestampUs, sequence) {
  onFrame({ data, width, height, format, timestampUs, sequence });
}

// Gives `addon` (the capture addon's module object) the builder, then takes the hook away so
// that the module object shows only its functions.
function installFrameBuilder(addon) {
  if (typeof addon.installFrameBuilder !== 'function') return;
  addon.installFrameBuilder(buildFrame);
  delete addon.installFrameBuilder;
}

module.exports = { buildFrame, installFrameBuilder };

'use strict';
// The capture addon's module object, given the JavaScript side of its frame delivery.
const addon = require(require('./lib/addon-path.js').addonPath('tessorin_capture'));
require('./lib/capture-frame-builder.js').installFrameBuilder(addon);
module.exports = addon;

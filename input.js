'use strict';
// The input addon's module object, given the JavaScript side of its batch delivery.
const addon = require(require('./lib/addon-path.js').addonPath('tessorin_input'));
require('./lib/input-batch-builder.js').installBatchBuilder(addon);
module.exports = addon;

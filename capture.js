'use strict';
// The capture addon's module object.
module.exports = require(require('./lib/addon-path.js').addonPath('tessorin_capture'));

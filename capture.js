'use strict';
// The capture addon's module object.
module.exports = require(require('./scripts/addon-path.js').addonPath('tessorin_capture'));

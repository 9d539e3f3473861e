'use strict';
// The input addon's module object.
module.exports = require(require('./scripts/addon-path.js').addonPath('tessorin_input'));

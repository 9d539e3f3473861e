'use strict';
// The input addon's module object.
module.exports = require(require('./lib/addon-path.js').addonPath('tessorin_input'));

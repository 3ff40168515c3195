// The package as an ES module: the very binding that require('native-dsv')
// loads, so that code mixing import and require shares one add-on.
import addon from './index.js';

export const { parse, rows, createRowStream, binary } = addon;
export default addon;

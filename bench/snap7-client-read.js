'use strict';
// snap7's own client: 5 runs of 1000 reads of the same 20 DB items as
// BM_Read20ItemsExternal; prints the mean time of one run of 1000 reads.
const path = require('path');
const snap7 = require(path.join(__dirname, '..', 'interop', 'node_modules', 'node-snap7'));
const port = Number(process.argv[2]);
const c = new snap7.S7Client();
c.SetParam(c.RemotePort, port);
if (!c.ConnectTo('127.0.0.1', 0, 2)) {
  console.error('connect failed: ' + c.ErrorText(c.LastError()));
  process.exit(1);
}
const items = [];
for (let i = 0; i < 20; i++) items.push({ Area: c.S7AreaDB, WordLen: c.S7WLWord, DBNumber: 2, Start: i * 10, Amount: 1 });
const runs = [];
for (let r = 0; r < 5; r++) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < 1000; i++) {
    if (!c.ReadMultiVars(items)) { console.error('read failed'); process.exit(1); }
  }
  runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
}
c.Disconnect();
const mean = runs.reduce((a, b) => a + b, 0) / runs.length;
console.log(`snap7 client: 1000 reads of 20 items: ${mean.toFixed(1)} ms (runs: ${runs.map((x) => x.toFixed(1)).join(', ')})`);

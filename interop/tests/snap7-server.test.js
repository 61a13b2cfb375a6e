'use strict';
// interop/snap7-server.js comes up, prints its port, serves its documented
// areas and stops on SIGTERM.
const assert = require('assert/strict');
const path = require('path');
const { loadPeer, startListening, runChecks, call } = require('./harness');

const snap7 = loadPeer('node-snap7');

async function main() {
  const { port, child } = await startListening('snap7-server', process.execPath,
                                                [path.join(__dirname, '..', 'snap7-server.js'), '--port', '0']);
  const c = new snap7.S7Client();
  c.SetParam(c.RemotePort, port);
  await call(c, 'ConnectTo', '127.0.0.1', 0, 2);
  const ok = await runChecks('snap7 server', [
    ['serves DB1 and DB2 as documented', async () => {
      assert.deepEqual([...(await call(c, 'DBRead', 1, 0, 7))], [0x04, 0xD2, 0x40, 0x60, 0x00, 0x00, 0x08]);
      assert.equal((await call(c, 'DBRead', 1, 10, 5)).toString('latin1'), 'snap7');
      const db2 = await call(c, 'DBRead', 2, 250, 10);
      assert.deepEqual([...db2], [250, 251, 252, 253, 254, 255, 0, 1, 2, 3]);
    }],
    ['serves M, I, Q, T and C as documented', async () => {
      assert.deepEqual([...(await call(c, 'MBRead', 10, 2))], [0xFF, 0xFE]);
      assert.deepEqual([...(await call(c, 'EBRead', 0, 1))], [0xA5]);
      assert.deepEqual([...(await call(c, 'ABRead', 2, 2))], [0xBE, 0xEF]);
      assert.deepEqual([...(await call(c, 'TMRead', 3, 1))], [0x12, 0x34]);
      assert.deepEqual([...(await call(c, 'CTRead', 5, 1))], [0x00, 0x99]);
    }],
  ]);
  c.Disconnect();
  const exit = await new Promise((resolve) => {
    child.on('exit', (code) => resolve(code));
    child.kill('SIGTERM');
  });
  if (exit !== 0) console.log('FAIL snap7-server exit code ' + exit);
  process.exit(ok && exit === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log('FAIL ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});

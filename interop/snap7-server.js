'use strict';
// A snap7 server (package node-snap7) as a second, independent S7 peer for
// our client's tests.
//
//   node interop/snap7-server.js [--port N] [--address ADDR]
//
// --port 0 (the default) picks a free port. When the server is ready it
// prints "listening on ADDR:PORT" on standard output; SIGTERM or SIGINT stop
// it (exit code 0). Exit code 77 means the peer is not installed here.
//
// Registered areas (every byte not listed is 0):
//   DB1   100 bytes: DBW0 = 1234 (INT), DBD2 = 3.5 (REAL), DBX6.3 = 1,
//                    DBB10.. = "snap7" as bytes
//   DB2  1000 bytes: byte i = i & 0xFF
//   DB3    64 bytes: all 0
//   M     256 bytes: MW10 = -2 (INT)
//   I      64 bytes: IB0 = 0xA5
//   Q      64 bytes: QW2 = 0xBEEF
//   T, C   64 bytes each. This server finds timer or counter n at byte n / 2
//          (rounded down) of its area, not at 2n: a read of T3 gives bytes
//          1-2 = 12 34, a read of C5 gives bytes 2-3 = 00 99.
const net = require('net');
const path = require('path');

function usage(message) {
  console.error('snap7-server: ' + message);
  process.exit(2);
}

let port = 0;
let address = '127.0.0.1';
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port' && i + 1 < args.length) port = Number(args[++i]);
  else if (args[i] === '--address' && i + 1 < args.length) address = args[++i];
  else usage('unknown argument ' + args[i]);
}
if (!Number.isInteger(port) || port < 0 || port > 65535) usage('--port needs 0..65535');

let snap7;
try {
  snap7 = require(path.join(__dirname, 'node_modules', 'node-snap7'));
} catch (e) {
  console.log('SKIPPED: node-snap7 is not available (' + e.message.split('\n')[0] + '); run scripts/setup-interop.sh');
  process.exit(77);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, address, () => {
      const p = probe.address().port;
      probe.close(() => resolve(p));
    });
  });
}

function areas(server) {
  const db1 = Buffer.alloc(100);
  db1.writeInt16BE(1234, 0);
  db1.writeFloatBE(3.5, 2);
  db1[6] = 0x08;
  Buffer.from('snap7', 'latin1').copy(db1, 10);
  const db2 = Buffer.alloc(1000);
  for (let i = 0; i < db2.length; i++) db2[i] = i & 0xFF;
  const mk = Buffer.alloc(256);
  mk.writeInt16BE(-2, 10);
  const pe = Buffer.alloc(64);
  pe[0] = 0xA5;
  const pa = Buffer.alloc(64);
  pa.writeUInt16BE(0xBEEF, 2);
  const tm = Buffer.alloc(64);
  tm.writeUInt16BE(0x1234, 1);
  const ct = Buffer.alloc(64);
  ct.writeUInt16BE(0x0099, 2);
  server.RegisterArea(server.srvAreaDB, 1, db1);
  server.RegisterArea(server.srvAreaDB, 2, db2);
  server.RegisterArea(server.srvAreaDB, 3, Buffer.alloc(64));
  server.RegisterArea(server.srvAreaMK, mk);
  server.RegisterArea(server.srvAreaPE, pe);
  server.RegisterArea(server.srvAreaPA, pa);
  server.RegisterArea(server.srvAreaTM, tm);
  server.RegisterArea(server.srvAreaCT, ct);
}

async function main() {
  if (port === 0) port = await freePort();
  const server = new snap7.S7Server();
  server.SetParam(server.LocalPort, port);
  areas(server);
  server.StartTo(address, (err) => {
    if (err) {
      console.error('snap7-server: cannot listen on ' + address + ':' + port + ': ' + server.ErrorText(err));
      process.exit(1);
    }
    console.log('listening on ' + address + ':' + port);
  });
  const stop = () => server.Stop(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((e) => {
  console.error('snap7-server: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});

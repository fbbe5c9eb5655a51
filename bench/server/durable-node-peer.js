// The durable comparison peer of IntakeRateBench: a Node.js `http` server that
// makes the intake's promise. Each body whose webhook signature (HMAC-SHA256
// of the raw body, Base64) checks out is appended to a log file, and its 200
// goes out only after an fdatasync that covers it; bodies verified while a
// sync runs wait for the next one, which covers them all. A wrong signature
// gets 401, a failed write or sync 503. Prints its port once it listens.
//
//   node durable-node-peer.js <port, 0 for any> <channel secret> <log file> [slow sync ms]
//
// The slow sync (for the benchmark's runs with slow syncs) waits that long
// after each fdatasync before its bodies are answered, as a slow disk would.
'use strict';
const http = require('http');
const crypto = require('crypto');
const fs = require('fs');

const port = Number(process.argv[2] || 0);
const secret = process.argv[3] || '';
const fd = fs.openSync(process.argv[4], 'a');
const slowMs = Number(process.argv[5] || 0);

let waiting = [];  // verified, not yet written: [body, res]
let syncing = false;

function answer(batch, status) {
  for (const [, res] of batch) {
    res.statusCode = status;
    res.setHeader('Content-Length', '0');
    res.end();
  }
}

// Writes and syncs everything verified so far, then answers it; whatever is
// verified meanwhile waits for the next round.
function round() {
  if (syncing || waiting.length === 0) return;
  syncing = true;
  const batch = waiting;
  waiting = [];
  const data = Buffer.concat(batch.map(([body]) => body));
  const done = (status) => { answer(batch, status); syncing = false; round(); };
  fs.write(fd, data, (failed, bytes) => {
    if (failed || bytes !== data.length) return done(503);
    fs.fdatasync(fd, (syncFailed) => {
      if (syncFailed) return done(503);
      if (slowMs > 0) setTimeout(() => done(200), slowMs); else done(200);
    });
  });
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const received = req.headers['x-line-signature'];
    const expected = crypto.createHmac('sha256', secret).update(body).digest('base64');
    if (typeof received !== 'string' || received.length !== expected.length
        || !crypto.timingSafeEqual(Buffer.from(received), Buffer.from(expected))) {
      return answer([[body, res]], 401);
    }
    waiting.push([Buffer.concat([body, Buffer.from('\n')]), res]);
    round();
  });
});
server.keepAliveTimeout = 60000;
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(String(server.address().port) + '\n');
});

// The comparison peer of IntakeRateBench: a bare Node.js `http` server that
// only checks the webhook signature (HMAC-SHA256 of the raw body, Base64) and
// answers 200 or 401 with an empty body. Prints its port once it listens.
//
//   node bare-node-peer.js <port, 0 for any> <channel secret>
'use strict';
const http = require('http');
const crypto = require('crypto');

const port = Number(process.argv[2] || 0);
const secret = process.argv[3] || '';

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const received = req.headers['x-line-signature'];
    const expected = crypto.createHmac('sha256', secret).update(body).digest('base64');
    const ok = typeof received === 'string' && received.length === expected.length
      && crypto.timingSafeEqual(Buffer.from(received), Buffer.from(expected));
    res.statusCode = ok ? 200 : 401;
    res.setHeader('Content-Length', '0');
    res.end();
  });
});
server.keepAliveTimeout = 60000;
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(String(server.address().port) + '\n');
});

// A small static file server for the page: serves one folder on
// 127.0.0.1 (files only, no listing, nothing outside the folder).
//
//   node web/serve.mjs DIR [PORT]      # PORT 0: any free port; prints the address
//
// The browser tests start it the same way, through serve().
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.tga': 'application/octet-stream',
  '.wasm': 'application/wasm',
};

// Resolves to { server, url } once listening.
export function serve(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    if (file !== root && !file.startsWith(root + sep)) file = null;
    let stats = null;
    try {
      stats = file && statSync(file);
    } catch {
      stats = null;
    }
    if (!stats?.isFile() || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(stats ? 405 : 404, { 'content-type': 'text/plain' });
      response.end(stats ? 'method not allowed\n' : 'not found\n');
      return;
    }
    response.writeHead(200, {
      'content-type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
      'content-length': stats.size,
      'cache-control': 'no-cache',
    });
    if (request.method === 'HEAD') response.end();
    else createReadStream(file).pipe(response);
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [folder, port = '8080'] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node web/serve.mjs DIR [PORT]');
    process.exit(2);
  }
  const { url } = await serve(folder, Number(port));
  console.log(`serving ${resolve(folder)} on ${url} (Ctrl-C stops)`);
}

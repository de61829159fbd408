// A static file server on the loopback interface for the browser tests and
// for looking at the viewer: serves the repository (the page at /web/).
//
//   node web/test/static-server.mjs [PORT]     (then open http://127.0.0.1:PORT/web/)
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
};

// How long /__hold may stay open at most.
const HOLD_LIMIT_MS = 120000;

// Serves files below root on 127.0.0.1; resolves to { server, origin }.
//
// Two more paths serve the browser tests: GET /__hold answers only once
// GET /__release has been asked (or after two minutes). A page with an
// <img src="/__hold"> has no load event until then, and chromium's --dump-dom
// and --screenshot wait for the load event: the page asks /__release when its
// work is done.
export function serve(root, port = 0) {
  let held = [];
  const release = () => {
    for (const response of held) {
      response.writeHead(204).end();
    }
    held = [];
  };
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (path === '/__hold') {
      held.push(response);
      const timer = setTimeout(release, HOLD_LIMIT_MS);
      timer.unref();
      return;
    }
    if (path === '/__release') {
      release();
      response.writeHead(204).end();
      return;
    }
    const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    if (request.method !== 'GET' || !(file === root || file.startsWith(root + sep))) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, origin: `http://127.0.0.1:${server.address().port}` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = fileURLToPath(new URL('../..', import.meta.url)).replace(/[/\\]$/, '');
  const { origin } = await serve(root, Number(process.argv[2] ?? 8080));
  console.log(`serving ${root} at ${origin}/web/`);
}

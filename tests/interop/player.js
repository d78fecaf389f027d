'use strict';
// Runs variables movies in a real player: Ruffle, served from a local HTTP
// server on 127.0.0.1, in headless Chromium driven by playwright-core.
//
//   const player = await Player.start({ modules });
//   const pairs = await player.load(swfVersion, fileBytes);  // [[name, value], ...]
//   await player.stop();
//
// Each load serves a movie and a variables file under fresh paths, puts a new
// Ruffle player in the page and waits for the movie's fscommands (see swf.js).
// Every wait is bounded, and a movie that does not answer fails with what was
// seen: whether the page asked for the movie and the file, and the console.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { variablesMovie } = require('./swf.js');

const HOST = '127.0.0.1';
const STARTUP_MS = 60000;   // browser launch and page load
const ANSWER_MS = 30000;    // one movie: from the player's creation to "done"

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.swf': 'application/x-shockwave-flash',
  '.flv': 'application/octet-stream',
  '.map': 'application/json',
};

const PAGE = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>interop</title>
<script>
window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
  publicPath: '/ruffle/', polyfills: false, autoplay: 'on', unmuteOverlay: 'hidden',
  splashScreen: false, preferredRenderer: 'canvas', contextMenu: 'off', letterbox: 'off',
  warnOnUnsupportedContent: false, showSwfDownload: false, allowScriptAccess: true,
  logLevel: 'warn',
};
</script>
<script src="/ruffle/ruffle.js"></script>
</head><body><div id="stage"></div></body></html>`;

// Runs in the page: a new player for one movie, resolved with the reported
// pairs in order, or with what was seen when time runs out.
async function runMovieInPage({ movieUrl, answerMs }) {
  const player = window.RufflePlayer.newest().createPlayer();
  document.getElementById('stage').appendChild(player);
  const seen = { ready: false, done: false, pairs: [], errors: [] };
  try {
    return await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(seen), answerMs);
      let name = null;
      const api = player.ruffle();
      api.addFSCommandHandler((command, args) => {
        if (command === 'ready') seen.ready = true;
        else if (command === 'name') name = args;
        else if (command === 'value') { seen.pairs.push([name, args]); name = null; }
        else if (command === 'done') { seen.done = true; clearTimeout(timer); resolve(seen); }
        else seen.errors.push(`unknown fscommand ${command}`);
        return true;
      });
      Promise.resolve(api.load({ url: movieUrl })).catch((e) => {
        seen.errors.push(`load: ${e && e.message ? e.message : e}`);
        clearTimeout(timer);
        resolve(seen);
      });
    });
  } finally {
    player.remove();
  }
}

function findChromium() {
  const named = process.env.ONDRELLE_CHROMIUM;
  if (named) {
    if (!fs.existsSync(named)) throw new Error(`ONDRELLE_CHROMIUM=${named}: no such file`);
    return named;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  throw new Error('chromium not found on PATH (Debian package chromium), nor set in ONDRELLE_CHROMIUM');
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

class Player {
  static async start({ modules }) {
    const player = new Player(modules);
    try {
      await player.open();
    } catch (error) {
      await player.stop();
      throw error;
    }
    return player;
  }

  constructor(modules) {
    this.ruffleDir = path.join(modules, '@ruffle-rs', 'ruffle');
    this.playwright = require(path.join(modules, 'playwright-core'));
    this.served = new Map();     // path -> bytes
    this.requested = new Set();  // paths the page asked for
    this.console = [];
    this.next = 0;
  }

  async open() {
    if (!fs.existsSync(path.join(this.ruffleDir, 'ruffle.js'))) {
      throw new Error(`Ruffle is not installed in ${this.ruffleDir} (npm ci of tests/interop)`);
    }
    this.server = http.createServer((req, res) => this.serve(req, res));
    this.server.on('connection', (socket) => socket.unref());
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, HOST, resolve);
    });
    this.origin = `http://${HOST}:${this.server.address().port}`;

    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ondrelle-interop-'));
    const args = [
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    ];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    this.context = await withTimeout(this.playwright.chromium.launchPersistentContext(this.profile, {
      executablePath: findChromium(), headless: true, args, timeout: STARTUP_MS,
    }), STARTUP_MS, 'chromium start');
    this.page = this.context.pages()[0] || await this.context.newPage();
    // Ruffle styles its log lines with "%c" and CSS arguments: the text alone.
    this.page.on('console', (m) => this.console.push(
      `${m.type()}: ${m.text().replace(/%c/g, '').replace(/ (color|background): .*$/s, '')}`));
    this.page.on('pageerror', (e) => this.console.push(`page error: ${e.message}`));
    await this.page.goto(`${this.origin}/index.html`, { timeout: STARTUP_MS });
    await this.page.waitForFunction(() => window.RufflePlayer && typeof window.RufflePlayer.newest === 'function'
      && window.RufflePlayer.newest(), null, { timeout: STARTUP_MS });
  }

  serve(req, res) {
    const url = new URL(req.url, this.origin);
    const route = decodeURIComponent(url.pathname);
    this.requested.add(route);
    let body = null;
    if (route === '/index.html') body = Buffer.from(PAGE, 'utf8');
    else if (this.served.has(route)) body = this.served.get(route);
    else if (route.startsWith('/ruffle/')) {
      const name = route.slice('/ruffle/'.length);
      if (/^[A-Za-z0-9._-]+$/.test(name) && !name.startsWith('.')) {
        const file = path.join(this.ruffleDir, name);
        if (fs.existsSync(file)) body = fs.readFileSync(file);
      }
    }
    if (body === null) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': MIME[path.extname(route)] || 'application/octet-stream',
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    });
    res.end(body);
  }

  // Plays a movie of the given SWF version that loads `fileBytes`; resolves
  // with the pairs the movie reported, in the order the movie listed them.
  async load(version, fileBytes) {
    this.next += 1;
    const filePath = `/files/${this.next}.flv`;
    const moviePath = `/movies/${this.next}-v${version}.swf`;
    this.served.set(filePath, Buffer.from(fileBytes));
    this.served.set(moviePath, variablesMovie(version, filePath));
    const consoleStart = this.console.length;
    try {
      const seen = await withTimeout(
        this.page.evaluate(runMovieInPage, { movieUrl: moviePath, answerMs: ANSWER_MS }),
        ANSWER_MS + 10000, 'the page running the movie');
      if (!seen.done) {
        const step = !this.requested.has(moviePath) ? 'the player never asked for the movie'
          : !seen.ready ? 'the player asked for the movie but did not run its first frame'
            : !this.requested.has(filePath) ? 'the movie ran but never asked for the variables file'
              : 'the movie asked for the variables file but reported no variables';
        const log = this.console.slice(consoleStart).join('\n  ') || '(none)';
        throw new Error(`SWF ${version}: the player did not answer within ${ANSWER_MS / 1000} s: ${step}`
          + `${seen.errors.length ? `; ${seen.errors.join('; ')}` : ''}\n  console:\n  ${log}`);
      }
      if (seen.errors.length) throw new Error(`SWF ${version}: ${seen.errors.join('; ')}`);
      return seen.pairs;
    } finally {
      this.served.delete(filePath);
      this.served.delete(moviePath);
    }
  }

  async stop() {
    if (this.context) await this.context.close().catch(() => {});
    if (this.server) {
      this.server.closeAllConnections();
      await new Promise((resolve) => this.server.close(resolve));
    }
    if (this.profile) fs.rmSync(this.profile, { recursive: true, force: true });
    this.context = this.server = this.profile = null;
  }
}

module.exports = { Player };

'use strict';
// What a movie lists after loadVariables, against `ondrelle-cli dump --movie
// N`: generated files (seeded, so a failure is found again), each holding
// several of the cases a movie reads on its own terms (CR, LF, 0x1A and NUL
// inside, raw bytes above 0x7F in Windows-1252 and UTF-8, marks and UTF-16,
// "+", escapes good and malformed, pairs without "=" or with several, empty
// names, names given twice or differing only in case, the clip's own names,
// collections), played in movies of SWF 5, 6, 7, 8 and 10 in Ruffle. For
// each file, `lint` is silent exactly when every movie lists the editor's
// document as it holds it, and `repair` writes a file that the movie reading
// the original's raw bytes as the editor does lists alike (each variable it
// could decode), and that the editor reads as the movie lists it. The
// editor's reading of plain files (`dump`) is checked where the two must
// agree: a file the editor reads, holding simple pairs of one "=" each, ASCII
// and distinct names, lists in every movie what the editor's document holds.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Player } = require('./player.js');

const CLI = process.env.ONDRELLE_CLI;
const MODULES = process.env.ONDRELLE_NODE_MODULES;
const VERSIONS = [5, 6, 7, 8, 10];
const FILES = 160;
const SEED = 20270102;
const PARALLEL = 4;  // movies played at once in the page

// A small seeded generator (mulberry32).
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

const latin1 = (text) => Buffer.from(text, 'latin1');
const utf8 = (text) => Buffer.from(text, 'utf8');

// Pieces of names and values, as bytes.
const NAME_PIECES = [
  'a', 'b', 'titre', 'n', 'x', 'Titre', 'TITRE', 'fruits', 'Fruits', 'c1', 'c11', 'volume',
  '_x', '_X', '_name', '_Alpha', '__proto__', '__PROTO__', '_lockroot', '_LockRoot', 'tabIndex', 'tabindex',
  'filters', 'Filters', 'blendMode', 'transform', 'onData', 'constructor', 'this', '_foo',
].map(latin1).concat([
  latin1('\xe9l\xe8ve'), latin1('\xc9l\xc8ve'), utf8('élève'), utf8('Élève'), utf8('日本'),
  latin1('a+b'), latin1('a%20b'), latin1('%41'), latin1('%e9'), latin1('%C3%A9'), latin1('%C3%89'),
  latin1('x%G1'), latin1('%'), latin1('%4'), latin1('%u00E9'), latin1('\x80'), latin1('\xff'),
]);
const VALUE_PIECES = [
  '1', 'Bonjour', 'x+y', '50%25', '%E9', '%C3%A0', '%e2%82%ac', '%F0%9F%98%80', '%C3', '%zz', '%4', '%',
  '%u00e9', 'a=b', '=', '==', '%26', '%3D', '%0D%0A', '%00', '+', '  ', 'ok',
].map(latin1).concat([
  latin1('\xe0 tous'), latin1('\x80\x81\x8d'), utf8('à tous'), utf8('€'), utf8('😀'),
  latin1('\r'), latin1('\n'), latin1('\x1a'), latin1('\x00'), latin1('\r\n'),
]);

function piece(rng, pieces, most) {
  const parts = [];
  for (let i = 1 + rng.int(most); i > 0; i -= 1) parts.push(rng.pick(pieces));
  return Buffer.concat(parts);
}

// One generated file: a few pairs of every kind, with a mark or as UTF-16 now
// and then.
function generatedFile(rng) {
  const pairs = [];
  const names = [];
  for (let i = 2 + rng.int(8); i > 0; i -= 1) {
    const kind = rng.int(12);
    if (kind === 0 && names.length > 0) {
      pairs.push(Buffer.concat([rng.pick(names), latin1('='), piece(rng, VALUE_PIECES, 2)]));  // a name again
    } else if (kind === 1) {
      pairs.push(piece(rng, NAME_PIECES, 2));  // no "="
    } else if (kind === 2) {
      pairs.push(Buffer.concat([latin1('='), piece(rng, VALUE_PIECES, 2)]));  // empty name
    } else if (kind === 3) {
      pairs.push(latin1(''));  // an empty pair
    } else if (kind === 4) {
      // A collection, counted right or not.
      const name = rng.pick([latin1('fruits'), latin1('c'), latin1('l\xe9gumes'), utf8('légumes'), latin1('c1')]);
      const count = rng.int(4);
      pairs.push(Buffer.concat([name, latin1(`max=${count + rng.int(2)}`)]));
      for (let k = 1; k <= count; k += 1) {
        pairs.push(Buffer.concat([name, latin1(String(rng.int(5) === 0 ? k + 1 : k)), latin1('='),
          piece(rng, VALUE_PIECES, 2)]));
      }
    } else {
      const name = piece(rng, NAME_PIECES, 2);
      names.push(name);
      pairs.push(Buffer.concat([name, latin1('='), piece(rng, VALUE_PIECES, 3)]));
    }
  }
  const body = Buffer.concat(pairs.flatMap((p, i) => (i === 0 ? [p] : [latin1('&'), p])));
  const form = rng.int(20);
  if (form === 0) return Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), body]);
  if (form === 1 || form === 2) {
    const le = Buffer.from(body.toString('latin1'), 'utf16le');
    if (form === 2) le.swap16();
    return Buffer.concat([Buffer.from(form === 2 ? [0xfe, 0xff] : [0xff, 0xfe]), le]);
  }
  return body;
}

// Files the editor's reader and the movie must read alike: ASCII names that
// are not the clip's, distinct up to case, no "max", escaped values.
function plainFile(rng, i) {
  const pairs = [];
  for (let k = 0; k < 1 + rng.int(6); k += 1) {
    pairs.push(`v${i}_${k}=${rng.pick(['1', 'Bonjour%20%C3%A0%20tous', 'a%3Db%26c', '%0D%0A', 'AZaz09*_@-./:', ''])}`);
  }
  return latin1(pairs.join('&'));
}

function show(text) {
  if (text === undefined) return "(absent)";
  return JSON.stringify(text).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

// The editor's document of a file as pairs, as "Ouvrir" reads it: in UTF-8
// when the file says so (a mark, or bytes above 0x7F that all form UTF-8 and
// read in that form), else in Windows-1252; null when the editor refuses it.
// UTF-16 files are left out (undefined): dump reads only the two 8-bit forms.
function editorPairs(file, bytes) {
  if (bytes[0] === 0xff || bytes[0] === 0xfe) return undefined;
  const asUtf8 = cli(['dump', '--utf8', file]);
  const high = bytes.some((b) => b >= 0x80) || /%[89a-fA-F][0-9a-fA-F]/.test(bytes.toString('latin1'));
  const marked = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  const run = (marked || (high && asUtf8.status === 0)) ? asUtf8 : cli(['dump', file]);
  if (run.status !== 0) return null;
  const doc = JSON.parse(run.stdout);
  const pairs = [];
  for (const c of doc.collections) {
    pairs.push([`${c.name}max`, String(c.lastIndex + 1)]);
    c.values.forEach((v, k) => pairs.push([`${c.name}${k + 1}`, v]));
  }
  doc.simpleNames.forEach((n, i) => pairs.push([n, i < doc.simpleValues.length ? doc.simpleValues[i] : '']));
  return pairs;
}

// Whether a movie's list holds exactly the document's pairs, each once.
function listsTheDocument(listed, pairs) {
  const names = new Set(pairs.map(([n]) => n));
  if (names.size !== pairs.length || listed.length !== pairs.length) return false;
  const seen = new Map(listed);
  return pairs.every(([n, v]) => seen.get(n) === v);
}

function cli(args) {
  const run = spawnSync(CLI, args, { encoding: 'utf8', timeout: 30000 });
  if (run.error) throw new Error(`ondrelle-cli ${args.join(' ')}: ${run.error.message}`);
  return run;
}

describe('what a movie lists, as dump --movie says', () => {
  let player;
  let tmp;

  before(async () => {
    assert.ok(CLI && fs.existsSync(CLI), `ONDRELLE_CLI=${CLI}: not an executable`);
    assert.ok(MODULES && fs.existsSync(MODULES), `ONDRELLE_NODE_MODULES=${MODULES}: not installed`);
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ondrelle-movie-reading-'));
    player = await Player.start({ modules: MODULES });
  });

  after(async () => {
    if (player) await player.stop();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  // Plays every file in every version (or in those `versionsOf` it), a few
  // movies at once.
  async function playAll(files, versionsOf = () => VERSIONS) {
    const jobs = files.flatMap((bytes, f) => versionsOf(f).map((version) => ({ f, version, bytes })));
    const seen = files.map(() => ({}));
    let next = 0;
    await Promise.all(Array.from({ length: PARALLEL }, async () => {
      while (next < jobs.length) {
        const job = jobs[next];
        next += 1;
        seen[job.f][job.version] = await player.load(job.version, job.bytes);
      }
    }));
    return seen;
  }

  function written(bytes, name) {
    const file = path.join(tmp, name);
    fs.writeFileSync(file, bytes);
    return file;
  }

  it(`${FILES} generated files, SWF ${VERSIONS.join(', ')}: dump --movie, lint and repair as the movie reads them`, async () => {
    const rng = generator(SEED);
    const files = Array.from({ length: FILES }, () => generatedFile(rng));
    const seen = await playAll(files);
    const differ = [];
    const repaired = [];
    const encodings = [];
    files.forEach((bytes, f) => {
      const file = written(bytes, `${f}.flv`);
      for (const version of VERSIONS) {
        const run = cli(['dump', '--movie', String(version), file]);
        assert.equal(run.status, 0, `dump --movie ${version} of file ${f}: ${run.stderr}`);
        const model = JSON.parse(run.stdout).variables;
        if (show(model) !== show(seen[f][version])) {
          differ.push(`file ${f} (${bytes.toString('hex')}), SWF ${version}:\n  movie ${show(seen[f][version])}\n  model ${show(model)}`);
        }
      }
      // lint is silent exactly when every version lists the document.
      const pairs = editorPairs(file, bytes);
      const lint = cli(['lint', file]);
      assert.ok(lint.status === 0 || lint.status === 1, `lint of file ${f}: ${lint.stderr}`);
      if (pairs !== undefined) {
        const clean = pairs !== null && VERSIONS.every((v) => listsTheDocument(seen[f][v], pairs));
        if (clean !== (lint.status === 0)) {
          differ.push(`file ${f} (${bytes.toString('hex')}): lint ${lint.status === 0 ? 'silent' : 'names hazards'}, `
            + `the movies ${clean ? 'list the document' : 'differ'}\n${lint.stdout}`);
        }
      }
      const out = path.join(tmp, `${f}.repaired.flv`);
      const run = cli(['repair', file, out]);
      assert.equal(run.status, 0, `repair of file ${f}: ${run.stderr}`);
      repaired.push(fs.readFileSync(out));
      // The encoding repair read raw bytes in is the editor's, as convert
      // finds it for every file the editor reads.
      const said = /Octets bruts lus en (UTF-8|Windows-1252)/.exec(run.stderr);
      const converted = cli(['convert', '--utf8', file, `${out}.converted`]);
      if (said && converted.status === 0 && !/UTF-16|marque/.test(converted.stderr)) {
        const utf8 = converted.stderr.includes('Entrée lue en UTF-8');
        if (utf8 !== (said[1] === 'UTF-8')) differ.push(`file ${f}: repair read ${said[1]}, convert ${converted.stderr}`);
      }
      encodings.push(said ? said[1] : null);
    });
    assert.deepEqual(differ, []);

    // The movie that reads the file's raw bytes as the editor does: SWF 5
    // for Windows-1252 (a mark and UTF-16 too), later ones for UTF-8.
    const referenceVersions = (f) => {
      const bytes = files[f];
      const marked = bytes[0] === 0xef || bytes[0] === 0xff || bytes[0] === 0xfe;
      return marked ? [5] : encodings[f] === 'UTF-8' ? VERSIONS.filter((v) => v >= 6)
        : encodings[f] === 'Windows-1252' ? [5] : VERSIONS;
    };
    const seenOut = await playAll(repaired, referenceVersions);
    files.forEach((bytes, f) => {
      const out = path.join(tmp, `${f}.repaired.flv`);
      const versions = referenceVersions(f);
      const editor = editorPairs(out, repaired[f]);
      assert.ok(editor, `the editor reads repair's file ${f}`);
      const lint = cli(['lint', out]);
      for (const version of versions) {
        const fromOut = new Map(seenOut[f][version]);
        for (const [name, value] of seen[f][version]) {
          if ((name + value).includes('\ufffd')) continue;
          if (fromOut.get(name) !== value) {
            differ.push(`file ${f} (${bytes.toString('hex')}), SWF ${version}: ${show(name)} was ${show(value)}, `
              + `from repair's file ${show(fromOut.get(name))}`);
          }
        }
        // The editor reads what the movie lists; what the movie leaves out
        // (the clip's names, names alike up to case, one variable up to SWF
        // 6 with the last value) lint names.
        const key = (name) => (version <= 6 ? name.toLowerCase() : name);
        const held = new Map(editor.map(([n, v]) => [key(n), v]));
        for (const [name, value] of seenOut[f][version]) {
          if (held.get(key(name)) !== value) {
            differ.push(`file ${f}, SWF ${version}: the movie lists ${show(name)} = ${show(value)} from repair's file, `
              + `the editor reads ${show(held.get(name))}`);
          }
        }
        const listed = new Set(seenOut[f][version].map(([n]) => key(n)));
        const named = new Set(lint.stdout.split('\n').map((line) => key(line.slice(0, line.indexOf(' : ')))));
        for (const [name] of editor) {
          if (!listed.has(key(name)) && !named.has(key(name))) {
            differ.push(`file ${f}, SWF ${version}: the editor reads ${show(name)} from repair's file, the movie `
              + 'does not list it, and lint does not say so');
          }
        }
      }
    });
    assert.deepEqual(differ, []);
  });

  it('files both read alike: the editor\'s document is what every movie lists', async () => {
    const rng = generator(SEED + 1);
    const files = Array.from({ length: 20 }, (_, i) => plainFile(rng, i));
    const seen = await playAll(files);
    files.forEach((bytes, f) => {
      const run = cli(['dump', '--utf8', written(bytes, `plain${f}.flv`)]);
      assert.equal(run.status, 0, run.stderr);
      const doc = JSON.parse(run.stdout);
      const pairs = doc.simpleNames.map((n, i) => [n, doc.simpleValues[i]]).reverse();
      for (const version of VERSIONS) assert.equal(show(seen[f][version]), show(pairs), `file ${f}, SWF ${version}`);
    });
  });
});

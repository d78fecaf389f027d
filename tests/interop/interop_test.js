'use strict';
// What a Flash movie receives from the files `ondrelle-cli build` and the
// editor write, in a real player (Ruffle in headless Chromium, see
// player.js). The movie is made in the SWF versions where the player's
// reading changes: SWF 5 reads a raw byte above 0x7F as Windows-1252, SWF 6
// and later as UTF-8; up to SWF 6 names are case-insensitive, from SWF 7 on
// they are not; SWF 10 stands for the later versions, which read files as
// SWF 7 does. Every version reads escapes as UTF-8 bytes.
//
// UTF-8 mode (`build --utf8`): every variable arrives as the document holds
// it. Windows-1252 mode: ASCII arrives as the document holds it. In both,
// `lint` names exactly the variables a movie of a version shows otherwise
// than the document holds them, for the versions it says.
//
// Environment: ONDRELLE_CLI (the ondrelle-cli executable), ONDRELLE_NODE_MODULES
// (the installed npm packages), ONDRELLE_CHROMIUM (optional, else PATH).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Player } = require('./player.js');

const CLI = process.env.ONDRELLE_CLI;
const MODULES = process.env.ONDRELLE_NODE_MODULES;
// The file the editor saved through its windows (editor_saved_file.cpp), when
// the editor is built: it opened "titre=Bonjour%20%C3%A0%20tous", and the user
// typed "é€" after the name and " é€" after the value, and made the collection
// "fruits é€" of one value, "é€".
const EDITOR_FILE = process.env.ONDRELLE_EDITOR_FILE;
const EDITOR_PAIRS = [['fruits é€max', '1'], ['fruits é€1', 'é€'], ['titreé€', 'Bonjour à tous é€']];
const VERSIONS = [5, 6, 7, 10];
const CLI_MS = 30000;

// Texts every document holds, in both modes (Windows-1252 can hold them all).
const COMMON = {
  collections: [
    { name: 'fruits', values: ['pomme', 'poire à couteau', '50% + 10% = 60%', 'a&b=c', ''] },
    { name: 'ma liste', values: ['x y'] },
  ],
  simple: [
    ['titre', 'Bonjour à tous'],
    ['prix', '10 € TTC'],
    ['typo', '“ ” œ Ÿ'],
    ['mojibake', 'Ã©'],
    ['lignes', 'ligne 1\r\nligne 2\r\n'],
    ['controle', '\u0001\u0002\t\u001b\u001f\u007f'],
    ['volumemax', '11'],
    ['symboles', '%+&=#?~;,<>\'"`^[]{}|\\!$() '],
    ['vide', ''],
    ['a b&c=d', 'x'],
    ['élève', 'ok'],
    ['kept', 'AZaz09*_@-./:'],
  ],
};

// Only UTF-8 mode holds these, or escapes these collection names.
const UNICODE = {
  collections: [
    { name: 'légumes', values: ['carotte', 'poireau'] },
    { name: '日本', values: ['東京', '大阪'] },
    { name: 'taux %+', values: ['1', '2'] },
  ],
  simple: [
    ['emoji', '😀 👍🏽 🇫🇷'],
    ['japonais', '日本語のテキスト'],
    ['grec', 'Ωμέγα'],
  ],
};

// Two pairs a movie sees under one name: the movie keeps the last.
const c1 = Array.from({ length: 11 }, (_, i) => `v${i + 1}`);
const SHARED_NAMES = {
  collections: [
    { name: 'c1', values: c1 },
    { name: 'c11', values: ['seconde'] },
    { name: 'x', values: ['item'] },
    { name: 'd', values: ['premier'] },
    { name: 'd', values: ['dernier'] },
  ],
  simple: [
    ['a', '1'],
    ['a', '2'],
    ['x1', 'simple'],
    ['xmax', '7'],
  ],
};

// What the movie shows for the Windows-1252 file of COMMON where it differs
// from the document: each escape above 0x7F is one byte of UTF-8, and bytes
// that do not form UTF-8 read as U+FFFD.
const CP1252_DIFFERENCES = new Map([
  ['titre', ['titre', 'Bonjour \uFFFD tous']],
  ['prix', ['prix', '10 \uFFFD TTC']],
  ['typo', ['typo', '\uFFFD \uFFFD \uFFFD \uFFFD']],
  ['mojibake', ['mojibake', 'é']],
  ['élève', ['\uFFFDl\uFFFDve', 'ok']],
  ['fruits2', ['fruits2', 'poire \uFFFD couteau']],
]);

// Collection names the Windows-1252 file holds raw, and the names a movie
// sees for them: "+" is a space, "%41" an escape, and a byte above 0x7F the
// Windows-1252 character up to SWF 5, U+FFFD (not UTF-8) from SWF 6 on.
const RAW_NAMES = {
  collections: [
    { name: 'taux %+', values: ['1'] },
    { name: 'a%41b', values: ['x'] },
    { name: 'légumes', values: ['carotte'] },
    { name: '€uros', values: ['e'] },
  ],
  simple: [],
};
function rawNamesSeen(version) {
  const high = (name) => (version <= 5 ? name : name.replace(/[^\x00-\x7f]/g, '\uFFFD'));
  return [
    ['taux % max', '1'], ['taux % 1', '1'],
    ['aAbmax', '1'], ['aAb1', 'x'],
    [high('légumesmax'), '1'], [high('légumes1'), 'carotte'],
    [high('€urosmax'), '1'], [high('€uros1'), 'e'],
  ];
}

// Names that differ only in case: one variable up to SWF 6, under the first
// spelling with the last value; two from SWF 7 on.
const CASES = {
  collections: [{ name: 'Fruits', values: ['a'] }],
  simple: [['Titre', '1'], ['titre', '2'], ['fruits1', 'b']],
};
function casesSeen(version) {
  if (version >= 7) return pairsOf(CASES);
  return [['Fruitsmax', '1'], ['Fruits1', 'b'], ['Titre', '2']];
}
// The same with letters beyond ASCII, which only UTF-8 mode brings through:
// each letter folds to its one lowercase letter, so "ß" is not "SS" nor the
// dotless "ı" an "I".
const ACCENTED_CASES = {
  collections: [],
  simple: [
    ['Été', '1'], ['été', '2'], ['Ω', '3'], ['ω', '4'], ['Жук', '5'], ['жук', '6'], ['Ÿ', '7'], ['ÿ', '8'],
    ['ß', '9'], ['SS', '10'], ['ı', '11'], ['I', '12'],
  ],
};
function accentedCasesSeen(version) {
  if (version >= 7) return pairsOf(ACCENTED_CASES);
  return [['Été', '2'], ['Ω', '4'], ['Жук', '6'], ['Ÿ', '8'], ['ß', '9'], ['SS', '10'], ['ı', '11'], ['I', '12']];
}

// Every capital of the Basic Multilingual Plane with a lowercase of one
// character, in today's Unicode or (the Georgian capitals) in its first
// versions: pair i is the names "<capital>_i" and "<lowercase>_i".
function casePairs() {
  const pairs = [];
  for (let c = 0x80; c <= 0xffff; c += 1) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const capital = String.fromCharCode(c);
    const lower = c === 0x130 ? 'i' : capital.toLowerCase();
    if (lower.length === 1 && lower !== capital) pairs.push([capital, lower]);
  }
  for (let c = 0x10a0; c <= 0x10c5; c += 1) pairs.push([String.fromCharCode(c), String.fromCharCode(c + 0x30)]);
  return pairs;
}
const hex = (text) => [...text].map((c) => `U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`).join('');

function join(...docs) {
  return {
    collections: docs.flatMap((d) => d.collections),
    simple: docs.flatMap((d) => d.simple),
  };
}

function toJson(doc) {
  return JSON.stringify({
    collections: doc.collections,
    simpleNames: doc.simple.map(([n]) => n),
    simpleValues: doc.simple.map(([, v]) => v),
  });
}

// The pairs of the file, in its order, as the document holds them.
function pairsOf(doc) {
  const pairs = [];
  for (const { name, values } of doc.collections) {
    pairs.push([`${name}max`, String(values.length)]);
    values.forEach((v, i) => pairs.push([`${name}${i + 1}`, v]));
  }
  return pairs.concat(doc.simple);
}

// Non-ASCII and control characters as \u escapes, so a failure shows them.
function show(text) {
  if (text === undefined) return '(absent)';
  return `"${[...text].map((c) => {
    const code = c.codePointAt(0);
    if (code >= 0x20 && code < 0x7f) return c === '"' || c === '\\' ? `\\${c}` : c;
    return code > 0xffff ? `\\u{${code.toString(16)}}` : `\\u${code.toString(16).padStart(4, '0')}`;
  }).join('')}"`;
}

function cli(args) {
  const run = spawnSync(CLI, args, { encoding: 'utf8', timeout: CLI_MS });
  if (run.error) throw new Error(`ondrelle-cli ${args.join(' ')}: ${run.error.message}`);
  return run;
}

let tmp;
let count = 0;

// A file of the given bytes, as written by hand or by another program.
function fileOf(bytes) {
  count += 1;
  const out = path.join(tmp, `${count}.flv`);
  fs.writeFileSync(out, bytes);
  return out;
}
function utf16(text, bigEndian) {
  const le = Buffer.from(text, 'utf16le');
  if (bigEndian) le.swap16();
  return Buffer.concat([Buffer.from(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]), le]);
}
const MARK = Buffer.from([0xef, 0xbb, 0xbf]);

// convert --utf8 of a file, which must say what it recognised.
function convertUtf8(file, said) {
  const out = `${file}.utf8`;
  const run = cli(['convert', '--utf8', file, out]);
  assert.equal(run.status, 0, `convert --utf8: ${run.stderr}`);
  assert.equal(run.stderr, said ? `${said}\n` : '', 'what convert says it recognised');
  return out;
}

// The names a movie's clip owns, and names beside them that it does not:
// each file holds no two names alike up to case, so that every version reads
// each pair on its own. __proto__ comes last: once it is set, the properties
// the clip finds through its prototype are gone.
const CLIP_NAMES = [
  '_x', '_y', '_xscale', '_yscale', '_currentframe', '_totalframes', '_alpha', '_visible', '_width', '_height',
  '_rotation', '_target', '_framesloaded', '_name', '_droptarget', '_url', '_highquality', '_focusrect',
  '_soundbuftime', '_quality', '_xmouse', '_ymouse', '_lockroot', 'tabIndex', 'blendMode', 'cacheAsBitmap',
  'filters', 'opaqueBackground', 'scale9Grid', 'scrollRect', 'transform',
  'x', 'name', 'alpha', '_foo', '_', '__', 'enabled', 'focusEnabled', 'hitArea', 'tabChildren', 'tabEnabled',
  'trackAsMenu', 'useHandCursor', 'menu', 'forceSmoothing', '_root', '_parent', '_global', '_level0', 'this',
  'constructor', '__constructor__', '__resolve', 'prototype', 'onData', 'toString', '__proto__',
];
const CLIP_NAMES_IN_CAPITALS = [
  '_X', '_Alpha', '_NAME', '_URL', '_Visible', '_CurrentFrame', '_LOCKROOT', 'TABINDEX', 'Filters', 'BLENDMODE',
  '__PROTO__',
];

// The versions a lint line concerns, from its words: "(toutes les
// versions)", "(Flash 6 et suivants)", "(Flash 6 ou avant)", "(Flash 7)",
// "(Flash 8 et 9)", runs joined by ", ".
function versionsOf(text) {
  if (text === 'toutes les versions') return () => true;
  const runs = text.split(', ').map((run) => {
    let m;
    if ((m = /^Flash (\d+) et suivants$/.exec(run))) return (v) => v >= Number(m[1]);
    if ((m = /^Flash (\d+) ou avant$/.exec(run))) return (v) => v <= Number(m[1]);
    if ((m = /^Flash (\d+) (?:et|à) (\d+)$/.exec(run))) return (v) => v >= Number(m[1]) && v <= Number(m[2]);
    if ((m = /^Flash (\d+)$/.exec(run))) return (v) => v === Number(m[1]);
    throw new Error(`lint: versions not understood: ${show(run)}`);
  });
  return (v) => runs.some((f) => f(v));
}
function build(doc, utf8) {
  count += 1;
  const json = path.join(tmp, `${count}.json`);
  const out = path.join(tmp, `${count}.flv`);
  fs.writeFileSync(json, toJson(doc));
  const run = cli(['build', ...(utf8 ? ['--utf8'] : []), json, out]);
  assert.equal(run.status, 0, `ondrelle-cli build${utf8 ? ' --utf8' : ''} refused the document: ${run.stderr}`);
  return out;
}

// lint's hazards, every one on its line (--every): "<name> : <reason>
// (<versions>)"; by name, each { reason, versions(v) }.
function lint(file, utf8) {
  const run = cli(['lint', '--every', ...(utf8 ? ['--utf8'] : []), file]);
  const lines = run.stdout.split('\n').filter((l) => l !== '');
  assert.equal(run.status, lines.length > 0 ? 1 : 0,
    `lint exits 1 exactly when it names a hazard (exit ${run.status}, stderr ${show(run.stderr)})`);
  const hazards = new Map();
  for (const line of lines) {
    const cut = line.indexOf(' : ');
    const open = line.lastIndexOf(' (');
    assert.ok(cut >= 0 && open > cut && line.endsWith(')'), `lint line without " : " and versions: ${show(line)}`);
    const name = line.slice(0, cut);
    const hazard = { reason: line.slice(cut + 3, open), versions: versionsOf(line.slice(open + 2, -1)) };
    hazards.set(name, [...(hazards.get(name) || []), hazard]);
  }
  return hazards;
}

function movieView(reported) {
  const seen = new Map();
  for (const [name, value] of reported) {
    assert.ok(!seen.has(name), `the movie listed ${show(name)} twice`);
    seen.set(name, value);
  }
  return seen;
}

// The movie holds exactly the document's variables.
function assertExact(pairs, seen) {
  for (const [name, value] of pairs) {
    assert.equal(show(seen.get(name)), show(value), `variable ${show(name)}`);
  }
  const names = new Set(pairs.map(([n]) => n));
  const extra = [...seen.keys()].filter((n) => !names.has(n));
  assert.deepEqual(extra.map(show), [], 'variables the document does not hold');
}

// A name as lint prints it: control characters (C0, DEL, C1) and the
// byte-order mark as the escapes of their UTF-8 bytes.
function lintShown(name) {
  return name.replace(/[\x00-\x1f\x7f-\x9f\ufeff]/g, (c) => [...Buffer.from(c, 'utf8')]
    .map((b) => `%${b.toString(16).toUpperCase().padStart(2, '0')}`).join(''));
}

// The key under which a movie of `version` keeps a variable: up to SWF 6
// names are case-insensitive.
function nameKey(version) {
  return version <= 6 ? (name) => name.toLowerCase() : (name) => name;
}

// lint names, for a version, exactly the variables whose movie shows them
// otherwise than the document holds them: a document variable the movie
// lists with another value or not at all (of names the movie sees as one,
// the first), and a variable the movie shows that the document lacks.
function assertLintPredicts(version, pairs, seen, lintHazards) {
  const key = nameKey(version);
  const named = new Set([...lintHazards].filter(([, hs]) => hs.some((h) => h.versions(version))).map(([n]) => n));
  const byKey = new Map();  // key -> [[name, value], ...] in file order
  for (const pair of pairs) byKey.set(key(pair[0]), [...(byKey.get(key(pair[0])) || []), pair]);
  const held = new Set(pairs.map(([n]) => n));
  const differ = [];
  for (const group of byKey.values()) {
    const differs = group.length > 1 || show(seen.get(group[0][0])) !== show(group[0][1]);
    const isNamed = group.some(([n]) => named.has(lintShown(n)));
    if (differs !== isNamed) {
      differ.push(`${group.map(([n]) => show(n)).join(', ')}: ${differs ? 'the movie shows it otherwise, lint is silent'
        : 'the movie shows it as held, lint names it'}`);
    }
  }
  const shownSeen = new Set([...seen.keys()].map(lintShown));
  for (const name of seen.keys()) {
    if (!held.has(name) && !named.has(lintShown(name))) differ.push(`${show(name)}: the movie shows it, lint is silent`);
  }
  for (const name of named) {
    if (!pairs.some(([n]) => lintShown(n) === name) && !shownSeen.has(name)) {
      differ.push(`lint names ${show(name)}, which neither the document nor the movie holds`);
    }
  }
  assert.deepEqual(differ, [], `SWF ${version}`);
}

describe('a real player loads the variables files', () => {
  let player;

  before(async () => {
    assert.ok(CLI && fs.existsSync(CLI), `ONDRELLE_CLI=${CLI}: not an executable`);
    assert.ok(MODULES && fs.existsSync(MODULES), `ONDRELLE_NODE_MODULES=${MODULES}: not installed`);
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ondrelle-interop-files-'));
    player = await Player.start({ modules: MODULES });
  });

  after(async () => {
    if (player) await player.stop();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  async function play(version, file) {
    return movieView(await player.load(version, fs.readFileSync(file)));
  }

  describe('UTF-8 mode', () => {
    for (const version of VERSIONS) {
      it(`SWF ${version}: every variable arrives as the document holds it`, async () => {
        const doc = join(COMMON, UNICODE);
        const file = build(doc, true);
        assertExact(pairsOf(doc), await play(version, file));
        assert.deepEqual([...lint(file, true).keys()].map(show), [], 'lint --utf8 on a clean file');
      });

      it(`SWF ${version}: convert --utf8 of the Windows-1252 file brings every variable through`, async () => {
        const doc = join(COMMON, RAW_NAMES);
        const cp1252 = build(doc, false);
        const file = `${cp1252}.utf8`;
        const run = cli(['convert', '--utf8', cp1252, file]);
        assert.equal(run.status, 0, `convert --utf8: ${run.stderr}`);
        assertExact(pairsOf(doc), await play(version, file));
        assert.deepEqual([...lint(file, true).keys()].map(show), [], 'lint --utf8 on the converted file');
      });

      it(`SWF ${version}: two pairs under one name, as lint --utf8 says`, async () => {
        const file = build(SHARED_NAMES, true);
        const seen = await play(version, file);
        assert.equal(seen.get('c111'), 'seconde');
        assertLintPredicts(version, pairsOf(SHARED_NAMES), seen, lint(file, true));
      });
    }
  });

  describe('UTF-8 mode, names that differ only in case', () => {
    for (const version of VERSIONS) {
      it(`SWF ${version}: accented letters too are one variable up to SWF 6`, async () => {
        assertExact(accentedCasesSeen(version), await play(version, build(ACCENTED_CASES, true)));
      });
      if (version <= 6) {
        it(`SWF ${version}: lint --utf8 names accented names that differ only in case`, async () => {
          const file = build(ACCENTED_CASES, true);
          assertLintPredicts(version, pairsOf(ACCENTED_CASES), await play(version, file), lint(file, true));
        });

        // Where lint's table of case and the player's differ, either way.
        it(`SWF ${version}: lint --utf8 folds the letters of the whole plane as the player does`, async () => {
          const pairs = casePairs();
          const doc = {
            collections: [],
            simple: pairs.flatMap(([capital, lower], i) => [[`${capital}_${i}`, '1'], [`${lower}_${i}`, '2']]),
          };
          const file = build(doc, true);
          const seen = await play(version, file);
          const named = lint(file, true);
          const differ = [];
          pairs.forEach(([capital, lower], i) => {
            const one = seen.get(`${capital}_${i}`) === '2' && !seen.has(`${lower}_${i}`);
            const namedHere = (named.get(`${capital}_${i}`) || []).some((h) => h.versions(version));
            if (one !== namedHere) {
              differ.push(`${hex(capital)}/${hex(lower)}: ${one ? 'one variable, lint silent' : 'two variables, lint names them'}`);
            }
          });
          assert.deepEqual(differ, []);
        });
      }
    }
  });

  describe('Windows-1252 mode', () => {
    for (const version of VERSIONS) {
      it(`SWF ${version}: ASCII arrives as the document holds it, escapes above 0x7F as UTF-8 bytes`, async () => {
        const file = build(COMMON, false);
        const seen = await play(version, file);
        const expected = pairsOf(COMMON).map(([name, value]) => CP1252_DIFFERENCES.get(name) || [name, value]);
        assertExact(expected, seen);
        assertLintPredicts(version, pairsOf(COMMON), seen, lint(file, false));
      });

      it(`SWF ${version}: raw collection names, "+", "%" and bytes above 0x7F`, async () => {
        const file = build(RAW_NAMES, false);
        assertExact(rawNamesSeen(version), await play(version, file));
      });

      // lint's hazards of case speak for movies of SWF 6 and before.
      it(`SWF ${version}: names that differ only in case`, async () => {
        const file = build(CASES, false);
        const seen = await play(version, file);
        assertExact(casesSeen(version), seen);
        if (version <= 6) assertLintPredicts(version, pairsOf(CASES), seen, lint(file, false));
      });

      // lint speaks for movies of Flash 6 and later, which read the raw bytes
      // of a collection name as UTF-8, as they read escapes.
      if (version >= 6) {
        it(`SWF ${version}: lint names raw collection names as the movie sees them`, async () => {
          const file = build(RAW_NAMES, false);
          assertLintPredicts(version, pairsOf(RAW_NAMES), await play(version, file), lint(file, false));
        });
      }

      it(`SWF ${version}: two pairs under one name, the movie keeps the last`, async () => {
        const file = build(SHARED_NAMES, false);
        const seen = await play(version, file);
        assert.deepEqual(
          ['c111', 'dmax', 'd1', 'a', 'x1', 'xmax'].map((n) => [n, seen.get(n)]),
          [['c111', 'seconde'], ['dmax', '1'], ['d1', 'dernier'], ['a', '2'], ['x1', 'simple'], ['xmax', '7']]);
        assertLintPredicts(version, pairsOf(SHARED_NAMES), seen, lint(file, false));
      });
    }
  });

  describe('files from elsewhere', () => {
    const TEXT = 'titre=Bonjour à tous&élève=1&n=€';
    const TEXT_PAIRS = [['titre', 'Bonjour à tous'], ['élève', '1'], ['n', '€']];

    for (const version of VERSIONS) {
      it(`SWF ${version}: a UTF-8 mark starts the first name from SWF 6 on, as lint says; convert --utf8 drops it`, async () => {
        const file = fileOf(Buffer.concat([MARK, Buffer.from('titre=Bonjour%20%C3%A0&n=1')]));
        const seen = await play(version, file);
        const first = version <= 5 ? 'titre' : '\ufefftitre';
        assertExact([[first, 'Bonjour à'], ['n', '1']], seen);
        for (const utf8 of [false, true]) {
          const named = lint(file, utf8);
          const reasons = named.get('titre') || [];
          assert.ok(reasons.some((r) => r.reason.includes("marque d'ordre des octets") && r.versions(6) && !r.versions(5)),
            `lint${utf8 ? ' --utf8' : ''} names the mark: ${show([...named.keys()].join(', '))}`);
          assertLintPredicts(version, [['titre', 'Bonjour à'], ['n', '1']], seen, named);
        }
        const converted = convertUtf8(file, "Entrée lue en UTF-8 : elle commence par sa marque d'ordre des octets");
        assertExact([['titre', 'Bonjour à'], ['n', '1']], await play(version, converted));
        assert.deepEqual([...lint(converted, true).keys()].map(show), []);
      });

      for (const bigEndian of [false, true]) {
        const order = bigEndian ? 'gros-boutiste' : 'petit-boutiste';
        it(`SWF ${version}: a UTF-16 ${order} file reads up to SWF 5 only, as lint says; convert --utf8 brings it to every movie`, async () => {
          const file = fileOf(utf16(TEXT, bigEndian));
          const seen = await play(version, file);
          if (version <= 5) {
            assertExact(TEXT_PAIRS, seen);
          } else {
            assert.ok([...seen.keys()].some((n) => /[\u0000\ufffd]/.test(n)), `a SWF ${version} movie reads it as UTF-8`);
            assert.ok(!seen.has('titre'));
          }
          const named = lint(file, false);
          assert.ok((named.get('titre') || []).some((r) => r.reason.startsWith('le fichier est en UTF-16')),
            `lint names the UTF-16 file: ${show([...named.keys()].join(', '))}`);
          assertLintPredicts(version, TEXT_PAIRS, seen, named);
          const converted = convertUtf8(file, `Entrée lue en UTF-16 ${order} : elle commence par sa marque d'ordre des octets`);
          assertExact(TEXT_PAIRS, await play(version, converted));
          assert.deepEqual([...lint(converted, true).keys()].map(show), []);
        });
      }

      // A file written by hand: raw bytes, in UTF-8 or in Windows-1252.
      for (const [encoding, bytes, said] of [
        ['UTF-8', Buffer.from(TEXT, 'utf8'), 'Entrée lue en UTF-8 : ses octets au-delà de 0x7F forment du texte UTF-8'],
        ['Windows-1252', Buffer.from(TEXT.replace('€', '\x80'), 'latin1'), ''],
      ]) {
        it(`SWF ${version}: raw ${encoding} bytes read as lint says in both modes; convert --utf8 brings them to every movie`, async () => {
          const file = fileOf(bytes);
          const seen = await play(version, file);
          for (const utf8 of encoding === 'UTF-8' ? [false, true] : [false]) {
            assertLintPredicts(version, TEXT_PAIRS, seen, lint(file, utf8));
          }
          const converted = convertUtf8(file, said);
          assertExact(TEXT_PAIRS, await play(version, converted));
          assert.deepEqual([...lint(converted, true).keys()].map(show), []);
        });
      }

      it(`SWF ${version}: the clip's own names are no variables, exactly where lint says`, async () => {
        const differ = [];
        for (const names of [CLIP_NAMES, CLIP_NAMES_IN_CAPITALS]) {
          const file = fileOf(Buffer.from(names.map((n, i) => `${n}=v${i}`).join('&')));
          const seen = await play(version, file);
          const named = lint(file, false);
          names.forEach((name, i) => {
            const predicted = (named.get(name) || []).some((h) => h.reason.startsWith('nom que le clip possède')
              && h.versions(version));
            const observed = seen.get(name) !== `v${i}`;
            if (predicted !== observed) {
              differ.push(`${name}: ${observed ? 'no variable, lint silent' : 'a variable, lint names it'}`);
            }
          });
        }
        assert.deepEqual(differ, []);
      });
    }
  });

  // The editor keeps a UTF-8 file in UTF-8 and escapes every name in it, so
  // movies of every version read what was typed, SWF 5 included.
  describe('a UTF-8 file saved by the editor', { skip: !EDITOR_FILE && 'the editor is not built' }, () => {
    for (const version of VERSIONS) {
      it(`SWF ${version}: the text typed into the editor arrives as typed`, async () => {
        assertExact(EDITOR_PAIRS, await play(version, EDITOR_FILE));
        assert.deepEqual([...lint(EDITOR_FILE, true).keys()].map(show), [], 'lint --utf8 on the saved file');
      });
    }
  });
});

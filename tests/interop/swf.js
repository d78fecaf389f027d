'use strict';
// A small SWF movie of our own: it loads a variables file into an empty
// movie clip with loadVariables, and when the clip's data event fires it
// reports every variable of the clip to the page, by a for..in over the clip,
// through fscommand:
//   fscommand("ready", "")     from frame 1, before the load is asked for;
//   fscommand("name", k) and fscommand("value", this[k])   for each variable;
//   fscommand("done", "")      after the last one.
// The player runs the clip's actions with the clip as "this" and keeps every
// scratch value in register 0, so the clip holds nothing but what was loaded.

const TAG = { End: 0, ShowFrame: 1, SetBackgroundColor: 9, DoAction: 12, PlaceObject2: 26, DefineSprite: 39 };
const OP = {
  End: 0x00, Stop: 0x07, GetVariable: 0x1c, Enumerate: 0x46, Equals2: 0x49, GetMember: 0x4e,
  StoreRegister: 0x87, Push: 0x96, Jump: 0x99, GetUrl2: 0x9a, If: 0x9d,
};
const CLIP_EVENT_DATA = 0x0100;  // ClipEventData: bit 0 of the flags' second byte
const TARGET_CLIP = 't';
// GetURL2 flags as players read them: the send method in the two low bits
// (0: none), 0x40 the target is a clip, 0x80 load variables.
const LOAD_VARIABLES_INTO_CLIP = 0xc0;

function u16(n) { const b = Buffer.alloc(2); b.writeUInt16LE(n); return b; }
function u32(n) { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; }
function s16(n) { const b = Buffer.alloc(2); b.writeInt16LE(n); return b; }
function cstring(text) {
  if (!/^[\x20-\x7e]*$/.test(text)) throw new Error(`movie strings are printable ASCII: ${JSON.stringify(text)}`);
  return Buffer.concat([Buffer.from(text, 'latin1'), Buffer.from([0])]);
}

function tag(code, body) {
  if (body.length < 0x3f) return Buffer.concat([u16((code << 6) | body.length), body]);
  return Buffer.concat([u16((code << 6) | 0x3f), u32(body.length), body]);
}

// A RECT in twips: the bit count on 5 bits, then four signed fields.
function rect(xmin, xmax, ymin, ymax) {
  const values = [xmin, xmax, ymin, ymax];
  let nbits = 1;
  for (const v of values) while (v >= 2 ** (nbits - 1) || v < -(2 ** (nbits - 1))) nbits += 1;
  let bits = nbits.toString(2).padStart(5, '0');
  for (const v of values) bits += (v < 0 ? v + 2 ** nbits : v).toString(2).padStart(nbits, '0');
  bits = bits.padEnd(Math.ceil(bits.length / 8) * 8, '0');
  const out = Buffer.alloc(bits.length / 8);
  for (let i = 0; i < out.length; i += 1) out[i] = parseInt(bits.slice(8 * i, 8 * i + 8), 2);
  return out;
}

// Action records. A push takes strings, null, and { register: n }.
function action(code, data) {
  if (code < 0x80) return Buffer.from([code]);
  return Buffer.concat([Buffer.from([code]), u16(data.length), data]);
}
function push(...items) {
  const parts = items.map((item) => {
    if (item === null) return Buffer.from([2]);
    if (typeof item === 'object') return Buffer.from([4, item.register]);
    return Buffer.concat([Buffer.from([0]), cstring(item)]);
  });
  return action(OP.Push, Buffer.concat(parts));
}
const op = (code) => action(code);
const storeRegister = (n) => action(OP.StoreRegister, Buffer.from([n]));
const getUrl2 = (flags) => action(OP.GetUrl2, Buffer.from([flags]));
const branch = (code, offset) => action(code, s16(offset));
const BRANCH_SIZE = 5;

// fscommand(command, <value on top of the stack pushed by `pushArgs`>)
function fscommand(command, pushArgs) {
  return Buffer.concat([push(`FSCommand:${command}`), ...pushArgs, getUrl2(0)]);
}

// for (k in this) { fscommand("name", k); fscommand("value", this[k]); }
// fscommand("done", "");
function reportActions() {
  const body = Buffer.concat([
    fscommand('name', [push({ register: 0 })]),
    fscommand('value', [push('this'), op(OP.GetVariable), push({ register: 0 }), op(OP.GetMember)]),
  ]);
  const test = Buffer.concat([storeRegister(0), push(null), op(OP.Equals2)]);
  const loop = Buffer.concat([
    test,
    branch(OP.If, body.length + BRANCH_SIZE),
    body,
  ]);
  const jumpBack = branch(OP.Jump, -(loop.length + BRANCH_SIZE));
  return Buffer.concat([
    push('this'), op(OP.Enumerate),
    loop, jumpBack,
    fscommand('done', [push('')]),
    op(OP.End),
  ]);
}

// PlaceObject2 of the empty sprite, named, with one clip action on the data
// event. The event flags are 16 bits up to SWF 5 and 32 bits from SWF 6 on.
function placeTarget(version, spriteId, actions) {
  const flags = (n) => (version <= 5 ? u16(n) : u32(n));
  const HAS_CLIP_ACTIONS = 0x80, HAS_NAME = 0x20, HAS_CHARACTER = 0x02;
  return tag(TAG.PlaceObject2, Buffer.concat([
    Buffer.from([HAS_CLIP_ACTIONS | HAS_NAME | HAS_CHARACTER]),
    u16(1),                      // depth
    u16(spriteId),
    cstring(TARGET_CLIP),
    u16(0),                      // reserved
    flags(CLIP_EVENT_DATA),      // all events used
    flags(CLIP_EVENT_DATA), u32(actions.length), actions,
    flags(0),                    // end of the clip actions
  ]));
}

// The whole movie: a 100 x 100 pixel stage, one frame, stopped.
function variablesMovie(version, url) {
  if (!Number.isInteger(version) || version < 5 || version > 10) {
    throw new Error(`SWF version ${version}: the movie needs 5 to 10 (for..in and clip events, AVM1)`);
  }
  const spriteId = 1;
  const frameActions = Buffer.concat([
    fscommand('ready', [push('')]),
    push(url, `_root.${TARGET_CLIP}`), getUrl2(LOAD_VARIABLES_INTO_CLIP),
    op(OP.Stop),
    op(OP.End),
  ]);
  const sprite = Buffer.concat([u16(spriteId), u16(1), tag(TAG.ShowFrame, Buffer.alloc(0)), tag(TAG.End, Buffer.alloc(0))]);
  const body = Buffer.concat([
    rect(0, 2000, 0, 2000),
    u16(12 << 8),                // 12 frames a second, 8.8 fixed point
    u16(1),                      // one frame
    tag(TAG.SetBackgroundColor, Buffer.from([0xff, 0xff, 0xff])),
    tag(TAG.DefineSprite, sprite),
    placeTarget(version, spriteId, reportActions()),
    tag(TAG.DoAction, frameActions),
    tag(TAG.ShowFrame, Buffer.alloc(0)),
    tag(TAG.End, Buffer.alloc(0)),
  ]);
  const header = Buffer.concat([Buffer.from('FWS', 'latin1'), Buffer.from([version]), u32(8 + body.length)]);
  return Buffer.concat([header, body]);
}

module.exports = { variablesMovie };

// The reference token counts: tiktoken's o200k_base, the service's own Rust implementation (its regex
// run by fancy-regex) built to WebAssembly, for the token counter's tests and benchmark.
//
//   node tokens.mjs < texts      one text per line: "t " or "p " and base64 of its bytes; prints one
//                                line per text:
//                                  t  the text's o200k_base token ids, space-separated
//                                  p  where o200k_base's pattern cuts the text into pieces, seen next
//                                     to each character past ASCII: for every place where an ASCII
//                                     byte meets the first byte of such a character, or its last byte
//                                     meets an ASCII byte that no such character follows, in order,
//                                     "1" for a cut and "0" for none
//   node tokens.mjs --time FILE [REPETITIONS]
//                                prints "<tokens> <median milliseconds of encode>" for FILE's text
//
// Bytes become text as the WHATWG decoder makes them (each maximal ill-formed part is one U+FFFD)
// with a leading byte order mark kept. Special token names are plain text (encode_ordinary): the
// counter counts what is sent, never a control token.
import { readFileSync } from "node:fs";
import { get_encoding, Tiktoken } from "tiktoken";
import o200k from "tiktoken/encoders/o200k_base";

const encoding = get_encoding("o200k_base");
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

const ascii = (b) => b < 0x80;
const continuation = (b) => (b & 0xc0) === 0x80;
// An ASCII byte between two such characters joins the one after it first (its pairs rank lower), so
// the place before it is left out.
const observable = (bytes, at) =>
  (ascii(bytes[at - 1]) && !ascii(bytes[at])) ||
  (continuation(bytes[at - 1]) && ascii(bytes[at]) && (at + 1 === bytes.length || ascii(bytes[at + 1])));

// Tokens never cross a piece, and BPE joins two neighbouring bytes of one piece whenever their pair
// is a token. With o200k_base's pattern (the one the package publishes beside its ranks, which its
// get_encoding runs) and ranks of only the single bytes and the pairs an observable place can hold,
// a token starts at such a place exactly when a piece does.
let pieceEncoding;
function pieceCuts(bytes) {
  if (!pieceEncoding) {
    const lines = [];
    const add = (...b) => lines.push(`${Buffer.from(b).toString("base64")} ${lines.length}`);
    for (let b = 0; b < 0x100; ++b) add(b);
    for (let a = 0; a < 0x80; ++a) for (let b = 0xc2; b <= 0xf4; ++b) add(a, b);
    for (let a = 0x80; a < 0xc0; ++a) for (let b = 0; b < 0x80; ++b) add(a, b);
    pieceEncoding = new Tiktoken(lines.join("\n"), {}, o200k.pat_str);
  }
  const starts = new Uint8Array(bytes.length + 1);
  let at = 0;
  for (const token of pieceEncoding.encode_ordinary(decoder.decode(bytes))) {
    starts[at] = 1;
    at += token < 0x100 ? 1 : 2;
  }
  if (at !== bytes.length) throw new Error("pieces: the text is not well-formed UTF-8");
  let cuts = "";
  for (let i = 1; i < bytes.length; ++i) if (observable(bytes, i)) cuts += starts[i] ? "1" : "0";
  return cuts;
}

if (process.argv[2] === "--time") {
  const text = decoder.decode(readFileSync(process.argv[3]));
  const repetitions = Number.parseInt(process.argv[4] ?? "3", 10);
  const times = [];
  let count = 0;
  for (let i = 0; i < repetitions; ++i) {
    const start = process.hrtime.bigint();
    count = encoding.encode_ordinary(text).length;
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`${count} ${times[Math.floor(times.length / 2)].toFixed(1)}`);
} else {
  const lines = readFileSync(0, "latin1").split("\n");
  if (lines.at(-1) === "") lines.pop();
  const out = lines.map((line) => {
    const bytes = Buffer.from(line.slice(2), "base64");
    if (line.startsWith("p ")) return pieceCuts(bytes);
    if (line.startsWith("t ")) return encoding.encode_ordinary(decoder.decode(bytes)).join(" ");
    throw new Error(`a line must start with "t " or "p ": ${line.slice(0, 20)}`);
  });
  process.stdout.write(out.map((l) => l + "\n").join(""));
}

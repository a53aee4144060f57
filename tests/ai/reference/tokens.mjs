// The reference token counts: js-tiktoken's o200k_base, for the token counter's tests and benchmark.
//
//   node tokens.mjs < texts      one text per line as base64 of its bytes; prints each text's
//                                token ids, space-separated, one line per text
//   node tokens.mjs --time FILE [REPETITIONS]
//                                prints "<tokens> <median milliseconds of encode>" for FILE's text
//
// Bytes become text as the WHATWG decoder makes them (each maximal ill-formed part is one U+FFFD)
// with a leading byte order mark kept. Special token names are plain text: encode()'s default
// would refuse them, and the counter counts what is sent, never a control token.
import { readFileSync } from "node:fs";
import { Tiktoken } from "js-tiktoken/lite";
import o200k from "js-tiktoken/ranks/o200k_base";

const encoding = new Tiktoken(o200k);
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
const encode = (bytes) => encoding.encode(decoder.decode(bytes), [], []);

if (process.argv[2] === "--time") {
  const text = decoder.decode(readFileSync(process.argv[3]));
  const repetitions = Number.parseInt(process.argv[4] ?? "3", 10);
  const times = [];
  let count = 0;
  for (let i = 0; i < repetitions; ++i) {
    const start = process.hrtime.bigint();
    count = encoding.encode(text, [], []).length;
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`${count} ${times[Math.floor(times.length / 2)].toFixed(1)}`);
} else {
  const lines = readFileSync(0, "latin1").split("\n");
  if (lines.at(-1) === "") lines.pop();
  const out = lines.map((line) => encode(Buffer.from(line, "base64")).join(" "));
  process.stdout.write(out.map((l) => l + "\n").join(""));
}

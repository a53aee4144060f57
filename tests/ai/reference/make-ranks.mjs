// Writes the o200k_base merge ranks that js-tiktoken ships in the standard ".tiktoken" form, one
// "base64-of-token-bytes rank" line each, ranks ascending. Run once to make ai/data/o200k_base.tiktoken:
//   npm ci && node make-ranks.mjs > ../../../ai/data/o200k_base.tiktoken
import o200k from "js-tiktoken/ranks/o200k_base";

// js-tiktoken packs the ranks as groups of "<prefix> <first rank> <token> <token> ...".
const lines = [];
for (const group of o200k.bpe_ranks.split("\n").filter(Boolean)) {
  const [, first, ...tokens] = group.split(" ");
  tokens.forEach((token, i) => lines.push([Number.parseInt(first, 10) + i, token]));
}
lines.sort((a, b) => a[0] - b[0]);
process.stdout.write(lines.map(([rank, token]) => `${token} ${rank}\n`).join(""));

// Writes the o200k_base merge ranks that the reference (tiktoken) holds in the standard ".tiktoken"
// form, one "base64-of-token-bytes rank" line each, ranks ascending. Run once to make
// ai/data/o200k_base.tiktoken:
//   npm ci && node make-ranks.mjs > ../../../ai/data/o200k_base.tiktoken
import { get_encoding } from "tiktoken";

const encoding = get_encoding("o200k_base");
// The ordinary tokens are ranks 0 to n - 1 without a gap; the special ones come after a gap.
const lines = [];
for (let rank = 0; ; ++rank) {
  let bytes;
  try {
    bytes = encoding.decode_single_token_bytes(rank);
  } catch {
    break;
  }
  lines.push(`${Buffer.from(bytes).toString("base64")} ${rank}\n`);
}
process.stdout.write(lines.join(""));

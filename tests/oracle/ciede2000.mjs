// Test oracle: reads a JSON list of L*a*b* pairs [L1, a1, b1, L2, a2, b2] on stdin and prints,
// for each, the CIEDE2000 difference as two independent packages compute it: [culori,
// color-diff]. Used only by the flush data's tests; nothing here ships.
import { differenceCiede2000 } from 'culori';
import { diff } from 'color-diff';

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const pairs = JSON.parse(Buffer.concat(chunks).toString('utf8'));
const culori = differenceCiede2000();
const out = pairs.map(([l1, a1, b1, l2, a2, b2]) => [
  culori({ mode: 'lab65', l: l1, a: a1, b: b1 }, { mode: 'lab65', l: l2, a: a2, b: b2 }),
  diff({ L: l1, a: a1, b: b1 }, { L: l2, a: a2, b: b2 }),
]);
process.stdout.write(JSON.stringify(out));

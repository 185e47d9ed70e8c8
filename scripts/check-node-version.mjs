// Checks the running Node.js against every "engines.node" range in the front end's lock file
// and names what to install when it falls short. Handles the range forms npm packages use:
// "^A.B.C", ">=A.B.C", "~A.B.C", "A.B.C", "*", joined by "||" or by spaces (all must hold).
import { readFileSync } from 'node:fs';

const parse = (v) => v.replace(/^v/, '').split('.').map((n) => Number.parseInt(n, 10) || 0);
const cmp = (a, b) => {
  for (let i = 0; i < 3; i += 1) if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) - (b[i] ?? 0);
  return 0;
};

function comparatorHolds(version, comparator) {
  const m = /^(\^|~|>=|>|<=|<|=)?\s*v?([\d.x*]+)$/.exec(comparator.trim());
  if (!m) return true; // an unknown form is not ours to refuse
  const [, op = '=', raw] = m;
  if (raw === '*' || raw === 'x') return true;
  const want = parse(raw);
  const c = cmp(version, want);
  switch (op) {
    case '>=': return c >= 0;
    case '>': return c > 0;
    case '<=': return c <= 0;
    case '<': return c < 0;
    case '^': return c >= 0 && version[0] === want[0];
    case '~': return c >= 0 && version[0] === want[0] && version[1] === want[1];
    default: return raw.split('.').length < 3 ? version[0] === want[0] : c === 0;
  }
}

export function rangeHolds(version, range) {
  return range.split('||').some((alt) => {
    const parts = alt.trim().replace(/([<>=^~]+)\s+/g, '$1').split(/\s+/).filter(Boolean);
    return parts.length === 0 || parts.every((p) => comparatorHolds(version, p));
  });
}

// Usage: node check-node-version.mjs LOCK_FILE [VERSION]; VERSION defaults to this Node.js.
const [lockPath, versionText = process.versions.node] = process.argv.slice(2);
const lock = JSON.parse(readFileSync(lockPath, 'utf8'));
const version = parse(versionText);
const unmet = new Map();
for (const [path, entry] of Object.entries(lock.packages ?? {})) {
  const range = entry?.engines?.node;
  // Optional entries are platform builds that npm skips where they don't fit.
  if (entry?.optional) continue;
  if (typeof range === 'string' && !rangeHolds(version, range)) {
    unmet.set(range, path.replace(/^node_modules\//, ''));
  }
}
if (unmet.size > 0) {
  console.error(`setup: Node.js ${versionText} is too old for the front end's packages:`);
  for (const [range, pkg] of unmet) console.error(`  ${pkg} needs node ${range}`);
  console.error('setup: install a Node.js release that every range above accepts (Debian 12\'s own');
  console.error('  "nodejs" is 18), put its bin folder first on PATH, and run the command again.');
  process.exit(1);
}

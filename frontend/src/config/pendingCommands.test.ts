// Every command a control can reach is either in the backend's command table or listed as pending,
// and no pending entry outlives its command.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, test } from "vitest";
import { PENDING_COMMAND_REASONS, pendingCommandReason } from "./pendingCommands";

const SRC = join(__dirname, "..");
const ROWS = join(SRC, "..", "..", "backend", "src", "bridge", "rows");

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// The names the command table registers: the quoted words of its rows.
const registered = new Set(
  readdirSync(ROWS)
    .filter((f) => /\.cpp$/.test(f))
    .flatMap((f) => readFileSync(join(ROWS, f), "utf8").match(/"[a-z_0-9]+"/g) ?? [])
    .map((q) => q.slice(1, -1)),
);

// Exported wrapper name -> the commands its body invokes.
function wrapperCommands(): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const file of sources(join(SRC, "ipc"))) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(/export (?:async )?function (\w+)[^{]*\{([\s\S]*?)\n\}/g)) {
      const commands = [...m[2].matchAll(/invoke\w*(?:<[^>]*>)?\(\s*"([a-z_0-9]+)"/g)].map((c) => c[1]);
      if (commands.length > 0) out.set(m[1], commands);
    }
  }
  return out;
}

test("a control reaches only commands the backend offers, or ones listed as pending", () => {
  expect(registered.has("project_list")).toBe(true);
  const wrappers = wrapperCommands();
  const callers = sources(SRC).filter((f) => !relative(SRC, f).startsWith("ipc"));
  const reached = new Set<string>();
  for (const file of callers) {
    const text = readFileSync(file, "utf8");
    for (const [name, commands] of wrappers) if (new RegExp(`\\b${name}\\b`).test(text)) commands.forEach((c) => reached.add(c));
  }
  const unoffered = [...reached].filter((c) => !registered.has(c)).sort();
  expect(unoffered).toEqual(Object.keys(PENDING_COMMAND_REASONS).sort());
  for (const command of unoffered) expect(pendingCommandReason(command)).toMatch(/^[\u4e00-\u9fff]{2,16}$/);
  expect(pendingCommandReason("project_list")).toBeNull();
});

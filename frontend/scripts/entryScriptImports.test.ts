// The entry script is what the welcome page waits for: the modules reached from main.tsx by static
// imports (type-only imports and import() calls do not count) must not include the editor's
// CodeMirror, which comes with the editor's own script file.
import { join, resolve } from "node:path";
import { expect, test } from "vitest";
import { resolveLocal, staticImports } from "./importGraph";

const SRC = resolve(__dirname, "../src");

// Each package the entry reaches, with one chain of modules that reaches it.
function entryPackages(entry: string): Map<string, string[]> {
  const packages = new Map<string, string[]>();
  const chains = new Map<string, string[]>([[entry, [entry]]]);
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.shift()!;
    for (const specifier of staticImports(file)) {
      const chain = [...chains.get(file)!];
      if (!specifier.startsWith(".")) {
        if (!packages.has(specifier)) packages.set(specifier, [...chain, specifier].map((p) => p.replace(`${SRC}/`, "")));
        continue;
      }
      const next = resolveLocal(file, specifier);
      if (next && !chains.has(next)) {
        chains.set(next, [...chain, next]);
        queue.push(next);
      }
    }
  }
  return packages;
}

test("the entry script reaches React but no CodeMirror or Lezer module", () => {
  const packages = entryPackages(join(SRC, "main.tsx"));
  expect(packages.has("react-dom/client")).toBe(true);
  const editorPackages = [...packages].filter(([name]) => /^@(codemirror|lezer)\//.test(name)).map(([, chain]) => chain.join(" -> "));
  expect(editorPackages).toEqual([]);
});

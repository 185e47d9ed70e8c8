// The entry script is what the welcome page waits for: the modules reached from main.tsx by static
// imports (type-only imports and import() calls do not count) must not include the editor's
// CodeMirror, which comes with the editor's own script file.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import ts from "typescript";
import { expect, test } from "vitest";

const SRC = resolve(__dirname, "../src");
const EXTENSIONS = [".ts", ".tsx", "/index.ts", "/index.tsx"];

function isTypeOnly(node: ts.ImportDeclaration | ts.ExportDeclaration): boolean {
  if (ts.isExportDeclaration(node)) return node.isTypeOnly || (node.exportClause !== undefined && ts.isNamedExports(node.exportClause) && node.exportClause.elements.every((e) => e.isTypeOnly));
  const clause = node.importClause;
  if (!clause) return false;
  if (clause.isTypeOnly) return true;
  const named = clause.namedBindings;
  return !clause.name && named !== undefined && ts.isNamedImports(named) && named.elements.length > 0 && named.elements.every((e) => e.isTypeOnly);
}

function staticImports(file: string): string[] {
  const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, false);
  const out: string[] = [];
  for (const node of source.statements) {
    if (!(ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) || !node.moduleSpecifier || isTypeOnly(node)) continue;
    out.push((node.moduleSpecifier as ts.StringLiteral).text);
  }
  return out;
}

function resolveLocal(from: string, specifier: string): string | null {
  const base = join(dirname(from), specifier);
  if (/\.(css|svg|png)$/.test(specifier)) return null;
  const found = [base, ...EXTENSIONS.map((ext) => base + ext)].find((path) => /\.tsx?$/.test(path) && existsSync(path));
  if (!found) throw new Error(`${from}: cannot resolve ${specifier}`);
  return found;
}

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

// The static import graph of the TypeScript sources: what each file imports (type-only imports and
// import() calls apart), resolved to files, and the cycles in it.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import ts from "typescript";

const EXTENSIONS = [".ts", ".tsx", "/index.ts", "/index.tsx"];

export type ModuleImport = { specifier: string; typeOnly: boolean };

function isTypeOnly(node: ts.ImportDeclaration | ts.ExportDeclaration): boolean {
  if (ts.isExportDeclaration(node)) return node.isTypeOnly || (node.exportClause !== undefined && ts.isNamedExports(node.exportClause) && node.exportClause.elements.every((e) => e.isTypeOnly));
  const clause = node.importClause;
  if (!clause) return false;
  if (clause.isTypeOnly) return true;
  const named = clause.namedBindings;
  return !clause.name && named !== undefined && ts.isNamedImports(named) && named.elements.length > 0 && named.elements.every((e) => e.isTypeOnly);
}

/** Every import and re-export declaration of a file, type-only ones marked. */
export function moduleImports(file: string): ModuleImport[] {
  const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, false);
  const out: ModuleImport[] = [];
  for (const node of source.statements) {
    if (!(ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) || !node.moduleSpecifier) continue;
    out.push({ specifier: (node.moduleSpecifier as ts.StringLiteral).text, typeOnly: isTypeOnly(node) });
  }
  return out;
}

/** The specifiers a file loads at run time: its imports less the type-only ones. */
export function staticImports(file: string): string[] {
  return moduleImports(file).filter((entry) => !entry.typeOnly).map((entry) => entry.specifier);
}

/** The source file a relative specifier names; null for a package, a style sheet or an image. */
export function resolveLocal(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".") || /\.(css|svg|png)$/.test(specifier)) return null;
  const base = join(dirname(from), specifier);
  const found = [base, ...EXTENSIONS.map((ext) => base + ext)].find((path) => /\.tsx?$/.test(path) && existsSync(path));
  if (!found) throw new Error(`${from}: cannot resolve ${specifier}`);
  return found;
}

/** Every .ts and .tsx file under a folder. */
export function sourceFiles(root: string): string[] {
  return readdirSync(root, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts"))
    .map((entry) => join(entry.parentPath, entry.name))
    .sort();
}

/** The files each file imports, type-only imports included, within the given files. */
export function importGraph(files: string[]): Map<string, string[]> {
  return new Map(files.map((file) => [file, moduleImports(file).flatMap((entry) => resolveLocal(file, entry.specifier) ?? [])]));
}

/** One cycle through each group of files that reach each other, as a path that ends where it starts. */
export function importCycles(graph: Map<string, string[]>): string[][] {
  // Tarjan's strongly connected components, iterative so that deep chains do not overflow.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  for (const root of graph.keys()) {
    if (index.has(root)) continue;
    const work: { file: string; next: number }[] = [{ file: root, next: 0 }];
    index.set(root, index.size);
    low.set(root, index.get(root)!);
    stack.push(root);
    onStack.add(root);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const targets = graph.get(frame.file) ?? [];
      if (frame.next < targets.length) {
        const target = targets[frame.next++];
        if (!index.has(target)) {
          index.set(target, index.size);
          low.set(target, index.get(target)!);
          stack.push(target);
          onStack.add(target);
          work.push({ file: target, next: 0 });
        } else if (onStack.has(target)) {
          low.set(frame.file, Math.min(low.get(frame.file)!, index.get(target)!));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].file;
        low.set(parent, Math.min(low.get(parent)!, low.get(frame.file)!));
      }
      if (low.get(frame.file) !== index.get(frame.file)) continue;
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        group.push(member);
      } while (member !== frame.file);
      if (group.length > 1 || (graph.get(frame.file) ?? []).includes(frame.file)) groups.push(group);
    }
  }
  return groups.map((group) => cycleWithin(graph, new Set(group)));
}

// The shortest way from the group's first file (in sorted order) back to itself inside the group.
function cycleWithin(graph: Map<string, string[]>, group: Set<string>): string[] {
  const start = [...group].sort()[0];
  const cameFrom = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const file = queue.shift()!;
    for (const target of graph.get(file) ?? []) {
      if (!group.has(target)) continue;
      if (target === start) {
        const steps: string[] = [];
        for (let step = file; step !== start; step = cameFrom.get(step)!) steps.unshift(step);
        return [start, ...steps, start];
      }
      if (!cameFrom.has(target)) {
        cameFrom.set(target, file);
        queue.push(target);
      }
    }
  }
  return [start, start];
}

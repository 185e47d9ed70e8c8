// The front end's placement rules: a view runs no command (from ipc/ it takes types, and values
// only from the modules that run none), and no module imports itself back through others.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { importCycles, importGraph, moduleImports, resolveLocal, sourceFiles } from "./importGraph";

const SRC = resolve(__dirname, "../src");
// Which runtime the page is in, and a failed command's text: neither runs a command.
const IPC_WITHOUT_COMMANDS = ["ipc/runtime.ts", "ipc/commandError.ts"];

/** Each value import of an ipc/ command module by a view (tests apart), as "view -> ipc module". */
function viewCommandImports(src: string): string[] {
  const views = sourceFiles(join(src, "components")).filter((file) => !/\.test\.tsx?$/.test(file));
  return views.flatMap((view) =>
    moduleImports(view)
      .filter((entry) => !entry.typeOnly)
      .flatMap((entry) => resolveLocal(view, entry.specifier) ?? [])
      .map((target) => relative(src, target))
      .filter((target) => target.startsWith("ipc/") && !IPC_WITHOUT_COMMANDS.includes(target))
      .map((target) => `${relative(src, view)} -> ${target}`),
  );
}

function cyclesIn(src: string): string[] {
  return importCycles(importGraph(sourceFiles(src))).map((cycle) => cycle.map((file) => relative(src, file)).join(" -> "));
}

describe("the walker on a small tree", () => {
  const root = mkdtempSync(join(tmpdir(), "kerno-layers-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const write = (path: string, text: string) => {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  };
  write("ipc/runtime.ts", "export const isShell = () => true;\n");
  write("ipc/fileApi.ts", 'import { isShell } from "./runtime";\nexport type File = { id: string };\nexport const openFile = () => isShell();\n');
  write("components/Types.tsx", 'import type { File } from "../ipc/fileApi";\nimport { isShell } from "../ipc/runtime";\nexport const v = (f: File) => isShell() && f;\n');
  write("components/Named.tsx", 'import { type File } from "../ipc/fileApi";\nexport const v = (f: File) => f;\n');
  write("components/Runs.tsx", 'import { openFile } from "../ipc/fileApi";\nexport const v = openFile;\n');
  write("components/ReExports.ts", 'export { openFile } from "../ipc/fileApi";\n');
  write("services/a.ts", 'import type { C } from "./c";\nexport type A = C;\n');
  write("services/b.ts", 'import type { A } from "./a";\nexport type B = A;\n');
  write("services/c.ts", 'import type { B } from "./b";\nexport type C = B | null;\n');
  write("services/self.ts", 'export { x } from "./self";\n');

  test("a view that loads a command module is named; types and the runtime module are not", () => {
    expect(viewCommandImports(root).sort()).toEqual(["components/ReExports.ts -> ipc/fileApi.ts", "components/Runs.tsx -> ipc/fileApi.ts"]);
  });

  test("each cycle is named once as a closed path, type-only imports included", () => {
    expect(cyclesIn(root).sort()).toEqual(["services/a.ts -> services/c.ts -> services/b.ts -> services/a.ts", "services/self.ts -> services/self.ts"]);
  });
});

describe("frontend/src", () => {
  test("no view imports an ipc/ module that runs commands", () => {
    expect(viewCommandImports(SRC)).toEqual([]);
  });

  test("no import cycle", () => {
    expect(cyclesIn(SRC)).toEqual([]);
  });
});

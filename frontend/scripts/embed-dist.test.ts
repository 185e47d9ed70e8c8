// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync } from "node:zlib";
import { afterEach, beforeEach, describe, expect, test } from "vitest";

const SCRIPT = join(__dirname, "embed-dist.mjs");
let work: string;

beforeEach(() => {
  work = mkdtempSync(join(tmpdir(), "kerno-embed-"));
});
afterEach(() => {
  rmSync(work, { recursive: true, force: true });
});

function dist(files: Record<string, string | Buffer>) {
  const dir = join(work, "dist");
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(dir, name, ".."), { recursive: true });
    writeFileSync(join(dir, name), content);
  }
  return dir;
}

function embed(dir: string) {
  const out = join(work, "gen", "table.cpp");
  const run = spawnSync(process.execPath, [SCRIPT, dir, out], { encoding: "utf8" });
  return { status: run.status, stderr: run.stderr, source: run.status === 0 ? readFileSync(out, "utf8") : "" };
}

// Reads the generated table back: path, MIME type and the decompressed bytes of each row.
function readTable(source: string) {
  const arrays = new Map<string, Buffer>();
  for (const m of source.matchAll(/constexpr unsigned char (kData\d+)\[\] = \{([^}]*)\};/g)) {
    arrays.set(m[1], Buffer.from((m[2].match(/0x[0-9a-f]{2}/g) ?? []).map((h) => parseInt(h, 16))));
  }
  return [...source.matchAll(/\{("[^"]*"), ("[^"]*"), (kData\d+), sizeof\(\3\)\},/g)].map((m) => ({
    path: JSON.parse(m[1]) as string,
    mime: JSON.parse(m[2]) as string,
    body: brotliDecompressSync(arrays.get(m[3])!),
  }));
}

describe("embed-dist", () => {
  test("embeds every file, sorted by path, with its MIME type and exact bytes", () => {
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff]);
    const files = {
      "index.html": "<!doctype html><title>Kerno</title>",
      "assets/index-abc.js": "console.log('构建');\n".repeat(50),
      "assets/index-abc.js.map": "{}",
      "assets/style-x.css": "body{}",
      "assets/mark.svg": "<svg/>",
      "favicon.png": png,
      "favicon.ico": png,
      "fonts/a.woff2": png,
      "manifest.json": "{}",
    };
    const { status, source } = embed(dist(files));
    expect(status).toBe(0);
    expect(readTable(source).map((row) => [row.path, row.mime, row.body.toString("base64")])).toEqual([
      ["/assets/index-abc.js", "text/javascript; charset=utf-8", Buffer.from(files["assets/index-abc.js"]).toString("base64")],
      ["/assets/index-abc.js.map", "application/json", Buffer.from("{}").toString("base64")],
      ["/assets/mark.svg", "image/svg+xml", Buffer.from("<svg/>").toString("base64")],
      ["/assets/style-x.css", "text/css; charset=utf-8", Buffer.from("body{}").toString("base64")],
      ["/favicon.ico", "image/x-icon", png.toString("base64")],
      ["/favicon.png", "image/png", png.toString("base64")],
      ["/fonts/a.woff2", "font/woff2", png.toString("base64")],
      ["/index.html", "text/html; charset=utf-8", Buffer.from(files["index.html"]).toString("base64")],
      ["/manifest.json", "application/json", Buffer.from("{}").toString("base64")],
    ]);
  });

  test.each([
    ["a file without a known MIME type", { "index.html": "x", "notes.txt": "x" }, /no MIME type for \/notes\.txt/],
    ["a dist without index.html", { "assets/a.js": "x" }, /has no index\.html/],
  ])("refuses %s", (_case, files, message) => {
    const { status, stderr } = embed(dist(files));
    expect(status).not.toBe(0);
    expect(stderr).toMatch(message);
  });
});

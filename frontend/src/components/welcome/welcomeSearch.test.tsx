import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { clearTranscriptRevealRequest, peekTranscriptRevealIndex } from "../../services/editor/transcriptRevealRequest";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useWelcomeSearchController, type WelcomeSearchWorkspace } from "../../controllers/useWelcomeSearchController";
import { invoke } from "../../ipc/core";
import type { SegmentDto } from "../../ipc/projectTypes";
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../../ipc/welcomeSearchApi";
import { WelcomeSearchField } from "./WelcomeSearchField";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
}));
const invokeMock = vi.mocked(invoke);

const fileHit = (over: Partial<WelcomeFileSearchHit> = {}): WelcomeFileSearchHit => ({
  project_id: "p1",
  project_name: "口述史",
  file_id: "f1",
  file_name: "访谈一.wav",
  updated_at_ms: new Date(2026, 0, 2, 14, 5).getTime(),
  matched_field: "file_name",
  ...over,
});
const contentHit = (over: Partial<WelcomeContentSearchHit> = {}): WelcomeContentSearchHit => ({
  project_id: "p1",
  project_name: "口述史",
  file_id: "f2",
  file_name: "访谈二.wav",
  segment_idx: 7,
  start_sec: 75,
  end_sec: 80,
  snippet: "我们在村口的老槐树下见面",
  char_start: 6,
  char_end: 9,
  ...over,
});

function workspace(over: Partial<WelcomeSearchWorkspace> = {}): WelcomeSearchWorkspace {
  return { loadProject: vi.fn(), openWorkspaceFile: vi.fn(), currentFileId: null, segments: [], setSelectedIdx: vi.fn(), ...over };
}

function Harness({ c }: { c: WelcomeSearchWorkspace }) {
  const search = useWelcomeSearchController(c);
  return (
    <div>
      <WelcomeSearchField search={search} disabled={false} />
      <button type="button">outside</button>
    </div>
  );
}

type Answer = { files: WelcomeFileSearchHit[]; content: WelcomeContentSearchHit[] } | Error;
// Each query answers from the table; unknown queries answer with nothing.
function answerSearches(table: Record<string, Answer | Promise<Answer>>) {
  invokeMock.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    const answer = await (table[String(args.query)] ?? { files: [], content: [] });
    if (answer instanceof Error) throw "数据库已锁定";
    return cmd === "welcome_search_files" ? answer.files : answer.content;
  });
}

const input = () => screen.getByRole("searchbox", { name: "搜索文件与转写内容" });
const type = (text: string) => act(async () => void fireEvent.change(input(), { target: { value: text } }));
const key = (k: string, init: object = {}) => act(async () => void fireEvent.keyDown(input(), { key: k, ...init }));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const searchedQueries = () => invokeMock.mock.calls.map(([cmd, args]) => `${cmd}:${(args as { query: string }).query}`);
const recentStored = () => JSON.parse(localStorage.getItem("kerno:welcome-search-recent:v1") ?? "[]") as string[];

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  invokeMock.mockReset();
});

describe("typing", () => {
  test("only the query that stayed unchanged for 320 ms is searched, without a limit", async () => {
    answerSearches({});
    render(<Harness c={workspace()} />);
    await type("ab");
    await wait(200);
    await type("abc");
    await wait(319);
    expect(invokeMock).not.toHaveBeenCalled();
    await wait(1);
    expect(invokeMock.mock.calls).toEqual([
      ["welcome_search_files", { query: "abc" }],
      ["welcome_search_content", { query: "abc" }],
    ]);
  });

  test("a query of spaces sends nothing and keeps the recent queries in view", async () => {
    localStorage.setItem("kerno:welcome-search-recent:v1", JSON.stringify(["槐树"]));
    answerSearches({});
    render(<Harness c={workspace()} />);
    await act(async () => void fireEvent.focus(input()));
    await type("   ");
    await wait(400);
    expect(invokeMock).not.toHaveBeenCalled();
    const panel = screen.getByRole("region", { name: "搜索结果" });
    expect(within(panel).getByText("最近搜索")).toBeInTheDocument();
    expect(within(panel).getByRole("option", { name: "槐树" })).toBeInTheDocument();
  });

  test("an answer overtaken by a newer query is dropped", async () => {
    let release: (a: Answer) => void = () => undefined;
    answerSearches({ old: new Promise<Answer>((r) => (release = r)), new: { files: [fileHit({ file_name: "新的.wav" })], content: [] } });
    render(<Harness c={workspace()} />);
    await type("old");
    await wait(320);
    await type("new");
    await wait(320);
    await act(async () => release({ files: [fileHit({ file_name: "旧的.wav" })], content: [] }));
    expect(screen.getByText("新的.wav")).toBeInTheDocument();
    expect(screen.queryByText("旧的.wav")).not.toBeInTheDocument();
  });

  test("a failure shows its message and no rows; the next query tries again", async () => {
    answerSearches({ bad: new Error(), good: { files: [fileHit()], content: [] } });
    render(<Harness c={workspace()} />);
    await type("bad");
    await wait(320);
    expect(screen.getByText("数据库已锁定")).toBeInTheDocument();
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    await type("good");
    await wait(320);
    expect(screen.getByRole("option", { name: /访谈一\.wav/ })).toBeInTheDocument();
  });
});

describe("the panel", () => {
  test("Tab cycles the scope and stores it; Shift+Tab goes back; the active row resets", async () => {
    answerSearches({ 访谈: { files: [fileHit()], content: [contentHit()] } });
    render(<Harness c={workspace()} />);
    await type("访谈");
    await wait(320);
    await key("ArrowDown");
    expect(input()).toHaveAttribute("aria-activedescendant", "welcome-search-item-0");
    const pressed = () => screen.getByRole("group", { name: "结果筛选" }).querySelector('[aria-pressed="true"]')?.textContent;
    expect(pressed()).toBe("全部");
    await key("Tab");
    expect(pressed()).toBe("仅文件");
    expect(input()).not.toHaveAttribute("aria-activedescendant");
    await key("Tab");
    expect(pressed()).toBe("仅正文");
    expect(screen.queryByText("访谈一.wav")).not.toBeInTheDocument();
    expect(localStorage.getItem("kerno:welcome-search-scope:v1")).toBe("content");
    await key("Tab", { shiftKey: true });
    expect(pressed()).toBe("仅文件");
  });

  test("rows, texts and the highlighted match", async () => {
    answerSearches({ 槐树: { files: [fileHit({ matched_field: "narrator" })], content: [contentHit()] } });
    render(<Harness c={workspace()} />);
    await type("槐树");
    await wait(320);
    const [fileRow, contentRow] = screen.getAllByRole("option");
    expect(fileRow).toHaveTextContent("口述史 · 讲述人匹配 · 1月2日 14:05");
    expect(contentRow).toHaveTextContent("口述史 / 访谈二.wav · 1:15");
    expect(contentRow.querySelector("mark")?.textContent).toBe("老槐树");
    await key("ArrowUp");
    expect(input()).toHaveAttribute("aria-activedescendant", "welcome-search-item-1");
    await key("ArrowDown");
    expect(input()).toHaveAttribute("aria-activedescendant", "welcome-search-item-0");
  });

  test.each([
    ["all", ["无匹配项目或文件", "无匹配语段"]],
    ["file", ["无匹配项目或文件"]],
    ["content", ["无匹配语段"]],
  ])("no hits in scope %s say so", async (scope, notes) => {
    localStorage.setItem("kerno:welcome-search-scope:v1", scope);
    answerSearches({});
    render(<Harness c={workspace()} />);
    await type("无");
    await wait(320);
    const texts = [...screen.getByRole("region", { name: "搜索结果" }).querySelectorAll(".welcome-search-note")].map((n) => n.textContent);
    expect(texts).toEqual(notes);
  });

  test("a press outside closes the panel; Escape closes it too", async () => {
    answerSearches({});
    render(<Harness c={workspace()} />);
    await act(async () => void fireEvent.focus(input()));
    expect(screen.getByRole("region", { name: "搜索结果" })).toBeInTheDocument();
    await act(async () => void fireEvent.pointerDown(screen.getByRole("button", { name: "outside" })));
    expect(screen.queryByRole("region", { name: "搜索结果" })).not.toBeInTheDocument();
    await type("x");
    expect(screen.getByRole("region", { name: "搜索结果" })).toBeInTheDocument();
    await key("Escape");
    expect(screen.queryByRole("region", { name: "搜索结果" })).not.toBeInTheDocument();
  });
});

describe("picking a row", () => {
  test("a file hit opens its project and remembers the file's name, not the query", async () => {
    answerSearches({ 访谈: { files: [fileHit()], content: [] } });
    const c = workspace();
    render(<Harness c={c} />);
    await type("访谈");
    await wait(320);
    await key("ArrowDown");
    await key("Enter");
    expect(c.loadProject).toHaveBeenCalledWith("p1");
    expect(recentStored()).toEqual(["访谈一.wav"]);
    expect(input()).toHaveValue("");
    expect(screen.queryByRole("region", { name: "搜索结果" })).not.toBeInTheDocument();
  });

  test("the open button opens the file in the editor and remembers the query", async () => {
    answerSearches({ 访谈: { files: [fileHit()], content: [] } });
    const c = workspace();
    render(<Harness c={c} />);
    await type("访谈");
    await wait(320);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "打开" })));
    expect(c.openWorkspaceFile).toHaveBeenCalledWith("p1", "f1");
    expect(c.loadProject).not.toHaveBeenCalled();
    expect(recentStored()).toEqual(["访谈"]);
  });

  test("a content hit opens the file, remembers the query and asks the editor for its segment", async () => {
    answerSearches({ 槐树: { files: [], content: [contentHit()] } });
    const c = workspace();
    render(<Harness c={c} />);
    await type("槐树");
    await wait(320);
    await act(async () => void fireEvent.click(screen.getByRole("option")));
    expect(c.openWorkspaceFile).toHaveBeenCalledWith("p1", "f2");
    expect(recentStored()).toEqual(["槐树"]);
    // The editor of the opened file takes the request once its segments have loaded.
    const segments = [3, 5, 7].map((idx) => ({ idx }) as SegmentDto);
    expect(peekTranscriptRevealIndex("f1", segments)).toBeNull();
    expect(peekTranscriptRevealIndex("f2", segments)).toBe(2);
    clearTranscriptRevealRequest();
  });

  test("a recent query goes back into the input and is searched", async () => {
    localStorage.setItem("kerno:welcome-search-recent:v1", JSON.stringify(["槐树"]));
    answerSearches({});
    render(<Harness c={workspace()} />);
    await act(async () => void fireEvent.focus(input()));
    await key("ArrowDown");
    await key("Enter");
    expect(input()).toHaveValue("槐树");
    expect(screen.getByRole("region", { name: "搜索结果" })).toBeInTheDocument();
    await wait(320);
    expect(searchedQueries()).toEqual(["welcome_search_files:槐树", "welcome_search_content:槐树"]);
  });
});

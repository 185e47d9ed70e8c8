// The recent files while the workspace is busy: a press on a file's row reaches the open (which
// itself waits for the busy spell or asks first) and the pager turns the page; neither control is
// switched off, which would swallow the press without a word.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { WelcomeSearchController } from "../../controllers/useWelcomeSearchController";
import type { RecentWorkspaceFile } from "../../services/project/lastWorkspace";
import { fileSummaryFixture } from "../../test/fixtures";
import { WelcomeFileLedger } from "./WelcomeFileLedger";

const search = {
  searchRootRef: { current: null },
  showPanel: false,
  activeIndex: -1,
  query: "",
  setOpen: () => undefined,
  setQuery: () => undefined,
  handleInputKeyDown: () => undefined,
} as unknown as WelcomeSearchController;

const recent = (n: number): RecentWorkspaceFile[] =>
  Array.from({ length: n }, (_, i) => {
    const summary = fileSummaryFixture({ id: `f${i + 1}`, name: `录音${i + 1}.wav` });
    return { projectId: "p1", fileId: summary.id, name: summary.name, fileType: summary.file_type, updatedAtMs: 100 - i, summary };
  });

function renderBusyLedger(files: RecentWorkspaceFile[]) {
  const onOpenFile = vi.fn();
  render(
    <WelcomeFileLedger
      tab="recent"
      onTabChange={() => undefined}
      recentFiles={files}
      recentLoading={false}
      projects={[{ id: "p1", name: "访谈", file_count: files.length, updated_at_ms: 1 } as never]}
      busy
      onOpenFile={onOpenFile}
      library={() => null}
      search={search}
    />,
  );
  return onOpenFile;
}

describe("the recent files while the workspace is busy", () => {
  test("a press on a file's row asks to open that file", () => {
    const onOpenFile = renderBusyLedger(recent(1));
    const row = within(screen.getByRole("list", { name: "最近文件" })).getByRole("button", { name: /录音1\.wav/ });
    fireEvent.click(row);
    expect(onOpenFile).toHaveBeenCalledWith("p1", "f1");
  });

  test("the pager turns to the next page", () => {
    renderBusyLedger(recent(40));
    const pager = screen.getByRole("navigation", { name: "最近文件翻页" });
    fireEvent.click(within(pager).getByRole("button", { name: "下一页" }));
    expect(within(pager).getByText(/^第 2 \/ \d+ 页$/)).toBeTruthy();
  });
});

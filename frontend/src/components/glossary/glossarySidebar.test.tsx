import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { useProjectPanelWorkspaceNav } from "../../controllers/useProjectPanelWorkspaceNav";
import type { WorkspaceShellVariant } from "../../services/workspace/workspaceShellVariant";
import { WelcomeSidebar, type WelcomeSidebarProps } from "../workspace/WelcomeSidebar";

function sidebar(over: Partial<WelcomeSidebarProps> = {}) {
  const props: WelcomeSidebarProps = {
    mode: "welcome",
    inEditor: false,
    onHome: vi.fn(),
    onOpenSettings: vi.fn(),
    page: "home",
    glossaryWorkspaceId: "vocabulary",
    onOpenGlossary: vi.fn(),
    onGlossaryWorkspaceChange: vi.fn(),
    ...over,
  };
  render(<WelcomeSidebar {...props} />);
  return props;
}

test("the glossary entry opens the page; on it the sub-navigation marks the current sub-page and the hint shows", () => {
  const home = sidebar();
  const nav = screen.getByRole("navigation", { name: "主工作区" });
  expect(within(nav).queryByRole("group", { name: "词表子工作区" })).toBeNull();
  fireEvent.click(within(nav).getByRole("button", { name: "词表" }));
  expect(home.onOpenGlossary).toHaveBeenCalledOnce();
  expect(within(nav).getByRole("button", { name: "词表" }).getAttribute("title")).toBe("热词、纠错记忆与词表包");
  document.body.innerHTML = "";

  const onPage = sidebar({ page: "glossary", glossaryWorkspaceId: "memory" });
  const group = screen.getByRole("group", { name: "词表子工作区" });
  expect(within(group).getAllByRole("button").map((b) => [b.textContent, b.getAttribute("aria-current")])).toEqual([
    ["转写词汇表", null],
    ["纠错记忆", "page"],
    ["词表包", null],
  ]);
  expect(screen.getByRole("button", { name: "主页" }).getAttribute("aria-current")).toBeNull();
  expect(screen.getByText("全局设置：术语表→转写热词；纠错记忆→编辑规则。")).toBeTruthy();
  fireEvent.click(within(group).getByRole("button", { name: "词表包" }));
  expect(onPage.onGlossaryWorkspaceChange).toHaveBeenCalledWith("bundle");
});

test("in a project the glossary entry leaves the project first and lands on the page after the close", () => {
  const closeProject = vi.fn();
  const { result, rerender } = renderHook(({ variant }: { variant: WorkspaceShellVariant }) =>
    useProjectPanelWorkspaceNav({ variant, closeProject, stayAfterCloseAttempt: vi.fn() }),
    { initialProps: { variant: "hub" } },
  );
  act(() => result.current.setGlossaryWorkspaceId("bundle"));
  act(() => result.current.openGlossary());
  expect(closeProject).toHaveBeenCalledOnce();
  rerender({ variant: "welcome" });
  expect(result.current).toMatchObject({ welcomePage: "glossary", glossaryWorkspaceId: "bundle" });
});

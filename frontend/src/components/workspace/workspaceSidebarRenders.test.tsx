// The sidebar beside the editor: a change of the open file's list passes it by, a change of what
// it shows renders it, and its buttons act on the workspace as it is at the press.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { ProjectPanel } from "./ProjectPanel";

type Shell = {
  c: { busy: boolean; busyReason: null; runWhenIdle: (kind: string, action: () => void) => Promise<boolean>; segments: unknown[] };
  env: { envOpen: boolean; openEnvironment: () => void; openEnvironmentAt: () => void };
  nav: Record<string, unknown>;
  variant: "editor" | "hub" | "welcome";
};

const { shell, onboarding, sidebarRenders } = vi.hoisted(() => {
  const listeners = new Set<() => void>();
  const shell = {
    state: null as unknown as Shell,
    set(next: Shell) {
      shell.state = next;
      listeners.forEach((l) => l());
    },
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
  };
  return { shell, onboarding: { visible: true, restore: () => undefined }, sidebarRenders: { count: 0 } };
});

vi.mock("../../controllers/useProjectPanelShell", async () => {
  const { useSyncExternalStore } = await import("react");
  return { useProjectPanelShell: () => useSyncExternalStore(shell.subscribe, () => shell.state) };
});
vi.mock("../../controllers/useOnboardingChecklistController", () => ({ useOnboardingChecklistController: () => ({ ...onboarding }) }));
vi.mock("../../hooks/useWelcomeWorkflowShortcuts", () => ({ useWelcomeWorkflowShortcuts: () => undefined }));
vi.mock("../../controllers/useUnsavedDraftRecovery", () => ({ useUnsavedDraftRecovery: () => ({}) }));
vi.mock("./UnsavedDraftRecoveryDialog", () => ({ UnsavedDraftRecoveryDialog: () => null }));
vi.mock("../transcribe/WorkspaceBusyOverlay", () => ({ WorkspaceBusyOverlay: () => null }));
vi.mock("../welcome/WelcomeView", () => ({ WelcomeView: () => null }));
vi.mock("./workspaceChunks", () => {
  const stub = { Component: () => null };
  return {
    EditorWorkspaceChunk: stub,
    EnvironmentPanelChunk: stub,
    ProjectPanelDialogsChunk: stub,
    ExportDialogsChunk: stub,
    preloadWorkspaceChunksAfterPaint: () => () => undefined,
  };
});
// The sidebar asks for the settings shortcut's hint on every render.
vi.mock("../../services/editor/editorShortcuts", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../services/editor/editorShortcuts")>();
  return {
    ...real,
    editorShortcutMenuHint: (...args: Parameters<typeof real.editorShortcutMenuHint>) => {
      sidebarRenders.count += 1;
      return real.editorShortcutMenuHint(...args);
    },
  };
});

const nav = {
  goHome: vi.fn(),
  welcomePage: "home",
  glossaryWorkspaceId: "vocabulary",
  openGlossary: vi.fn(),
  setGlossaryWorkspaceId: vi.fn(),
  welcomeLedgerTab: "files",
  setWelcomeLedgerTab: vi.fn(),
  stayAfterRefusedClose: vi.fn(),
};
const env = { envOpen: false, openEnvironment: vi.fn(), openEnvironmentAt: vi.fn() };
const controller = (segments: unknown[]) => ({ busy: false, busyReason: null, runWhenIdle: vi.fn(async (_kind: string, action: () => void) => (action(), true)), segments });

beforeEach(() => {
  onboarding.visible = true;
  shell.set({ c: controller([]), env, nav, variant: "editor" });
});

describe("the sidebar beside the editor", () => {
  test.each([
    { name: "a new list of the open file", next: (s: Shell) => ({ ...s, c: controller(["第二段改好了"]) }), renders: false },
    { name: "another page of the workspace", next: (s: Shell) => ({ ...s, variant: "hub" as const }), renders: true },
    { name: "another glossary section", next: (s: Shell) => ({ ...s, nav: { ...s.nav, glossaryWorkspaceId: "memory" } }), renders: true },
  ])("$name: renders $renders", ({ next, renders }) => {
    render(<ProjectPanel />);
    sidebarRenders.count = 0;
    act(() => shell.set(next(shell.state)));
    expect(sidebarRenders.count > 0).toBe(renders);
  });

  test("on the welcome page, a dismissed checklist brings its restore button", () => {
    shell.set({ ...shell.state, variant: "welcome" });
    render(<ProjectPanel />);
    expect(screen.queryByTitle("恢复欢迎页上手清单")).toBeNull();
    onboarding.visible = false;
    act(() => shell.set({ ...shell.state, c: controller([]) }));
    expect(screen.getByTitle("恢复欢迎页上手清单")).toBeInTheDocument();
  });

  test("the home button, pressed after the list changed, waits on the workspace as it is then", () => {
    render(<ProjectPanel />);
    const first = shell.state.c;
    const later = controller(["新"]);
    act(() => shell.set({ ...shell.state, c: later }));
    fireEvent.click(screen.getByTitle("项目与文件"));
    expect(first.runWhenIdle).not.toHaveBeenCalled();
    expect(later.runWhenIdle).toHaveBeenCalledWith("home", nav.goHome);
    expect(nav.goHome).toHaveBeenCalledOnce();
  });
});

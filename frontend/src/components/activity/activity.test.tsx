import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { answerCommands } from "../../test/invokeRoutes";
import { prepareWorkspaceDom } from "../../test/workspaceDom";
import { ProjectPanel } from "../workspace/ProjectPanel";
import { ONBOARDING_STEPS } from "../../services/onboarding/onboardingChecklist";
import { projectHasOnboardingMetadata, syncOnboardingMetadata, syncOnboardingProjectAudio } from "../../services/onboarding/onboardingAutoSync";
import {
  completeOnboardingStepIfNeeded,
  countPendingOnboardingSteps,
  dismissOnboardingChecklist,
  listPendingOnboardingSteps,
  ONBOARDING_PROGRESS_CHANGED_EVENT,
  ONBOARDING_STORAGE_KEY,
  readOnboardingProgress,
  restoreOnboardingChecklist,
} from "../../services/onboarding/onboardingProgress";
import { getActivityFeedUnreadCount, loadActivityFeedFromStorage, pushActivityFeedItem } from "../../services/ui/activityFeed";
import { requestCloseActivityInbox, requestToggleActivityInbox } from "../../services/ui/activityInboxEvents";
import { WelcomeActivityBell } from "./WelcomeActivityBell";
import { WelcomeOnboardingChecklist } from "./WelcomeOnboardingChecklist";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));

beforeEach(() => {
  localStorage.clear();
  loadActivityFeedFromStorage();
});
afterEach(() => {
  vi.mocked(invoke).mockReset();
  vi.unstubAllGlobals();
});

const pendingIds = () => listPendingOnboardingSteps().map((s) => s.id);

describe("onboarding progress", () => {
  test("metadata never counts as pending but is ticked; dismissing hides pending steps and restoring keeps the ticks", () => {
    expect(pendingIds()).toEqual(["asr_ready", "project_audio", "transcribe", "export"]);
    syncOnboardingMetadata(projectHasOnboardingMetadata({ narrator: " ", location: "杭州" }));
    syncOnboardingProjectAudio(true);
    expect(readOnboardingProgress().completed).toEqual({ metadata: true, project_audio: true });
    expect(pendingIds()).toEqual(["asr_ready", "transcribe", "export"]);
    dismissOnboardingChecklist();
    expect(countPendingOnboardingSteps()).toBe(0);
    restoreOnboardingChecklist();
    expect(pendingIds()).toEqual(["asr_ready", "transcribe", "export"]);
  });

  test("a tick is written once; blank metadata and a missing audio tick nothing", () => {
    const changed = vi.fn();
    window.addEventListener(ONBOARDING_PROGRESS_CHANGED_EVENT, changed);
    completeOnboardingStepIfNeeded("export");
    completeOnboardingStepIfNeeded("export");
    syncOnboardingMetadata(projectHasOnboardingMetadata({ narrator: "  ", subject: "" }));
    syncOnboardingProjectAudio(false);
    window.removeEventListener(ONBOARDING_PROGRESS_CHANGED_EVENT, changed);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(readOnboardingProgress().completed).toEqual({ export: true });
  });

  test.each([["{"], ["[1]"], ['{"dismissed":"yes","completed":{"export":true,"bogus":true,"transcribe":1}}']])("stored %s reads safely", (raw) => {
    localStorage.setItem(ONBOARDING_STORAGE_KEY, raw);
    const progress = readOnboardingProgress();
    expect(progress.dismissed).toBe(false);
    expect(Object.keys(progress.completed).every((id) => id === "export")).toBe(true);
  });
});

function renderBell(over: Partial<Parameters<typeof WelcomeActivityBell>[0]> = {}) {
  const c = {
    current: null,
    currentFileId: null,
    loadProject: vi.fn(),
    openFile: vi.fn(),
    openWorkspaceFile: vi.fn(),
    openLastEditorWorkspace: vi.fn(),
  };
  const settings = { openLocalAsr: vi.fn(), openOnlineStt: vi.fn() };
  const onOpen = vi.fn();
  render(<WelcomeActivityBell c={c} variant="welcome" settings={settings} onOpen={onOpen} onCreateProject={vi.fn()} {...over} />);
  return { c, settings, onOpen, bell: screen.getByRole("button", { name: "活动与提醒" }) };
}

const badgeShown = () => document.querySelector(".activity-bell-badge") !== null;

describe("the inbox", () => {
  test("opening marks everything read; with onboarding dismissed the badge goes", () => {
    dismissOnboardingChecklist();
    pushActivityFeedItem({ variant: "error", message: "导出失败", kind: "export", projectId: "p", fileId: "f", fileLabel: "访谈", action: { label: "打开文件" }, actionKind: "open-file" });
    const { bell, onOpen } = renderBell();
    expect(badgeShown()).toBe(true);
    fireEvent.click(bell);
    expect(onOpen).toHaveBeenCalled();
    expect(getActivityFeedUnreadCount()).toBe(0);
    expect(badgeShown()).toBe(false);
    const panel = screen.getByRole("region", { name: "活动" });
    expect(panel).toHaveAttribute("id", "welcome-activity-panel");
    expect(within(panel).queryByText("上手待办")).toBeNull();
    expect(panel.querySelector(".activity-feed-meta")).toHaveTextContent("导出访谈 · 刚刚 · 打开文件");
    expect(within(panel).getByText("访谈")).toHaveAttribute("title", "访谈");
    expect(within(panel).getByText(/保留最近 20 条 · 共 1 条 · .+ 开关收件箱/)).toBeInTheDocument();
  });

  test("the badge stays for pending steps; a step link closes the panel first", () => {
    const { bell, settings } = renderBell();
    fireEvent.click(bell);
    expect(badgeShown()).toBe(true);
    const panel = screen.getByRole("region", { name: "活动" });
    expect(within(panel).queryByText("暂无新提醒")).toBeNull();
    expect(within(panel).getAllByRole("listitem").map((li) => li.firstChild?.textContent)).toEqual(["1. 准备本机 ASR", "2. 创建项目并导入音频", "3. 自动转录", "5. 导出 / 定稿"]);
    expect(within(panel).getByText("完成上手步骤后可关闭此提示", { exact: false })).toBeInTheDocument();
    fireEvent.click(within(panel).getByRole("link", { name: "打开本机 ASR" }));
    expect(settings.openLocalAsr).toHaveBeenCalled();
    expect(screen.queryByRole("region", { name: "活动" })).toBeNull();
  });

  test("an online source changes the first step's texts and link", () => {
    const { bell, settings } = renderBell({ online: true });
    fireEvent.click(bell);
    fireEvent.click(screen.getByRole("link", { name: "打开在线 STT" }));
    expect(settings.openOnlineStt).toHaveBeenCalled();
    fireEvent.click(bell);
    expect(screen.getByText("1. 配置在线 STT")).toBeInTheDocument();
  });

  test("nothing pending and no items: 暂无新提醒; window events toggle and close; a press outside closes", () => {
    dismissOnboardingChecklist();
    renderBell();
    act(() => requestToggleActivityInbox());
    expect(screen.getByText("暂无新提醒")).toBeInTheDocument();
    act(() => requestCloseActivityInbox());
    expect(screen.queryByRole("region", { name: "活动" })).toBeNull();
    act(() => requestToggleActivityInbox());
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("region", { name: "活动" })).toBeNull();
  });

  test("a feed link navigates and closes; clearing keeps the panel open", () => {
    dismissOnboardingChecklist();
    pushActivityFeedItem({ variant: "success", kind: "transcribe", message: "转写完成", projectId: "p1", fileId: "f1", fileLabel: "访谈", action: { label: "打开文件" }, actionKind: "open-file" });
    const { bell, c } = renderBell();
    fireEvent.click(bell);
    fireEvent.click(screen.getByRole("link", { name: "打开文件" }));
    expect(c.openWorkspaceFile).toHaveBeenCalledWith("p1", "f1");
    expect(screen.queryByRole("region", { name: "活动" })).toBeNull();
    fireEvent.keyDown(bell, { key: "ArrowDown" });
    fireEvent.click(screen.getByRole("button", { name: "清空历史" }));
    expect(screen.getByText("暂无新提醒")).toBeInTheDocument();
  });
});

test("the checklist card ticks done steps, marks the optional one, and its close button dismisses it", () => {
  completeOnboardingStepIfNeeded("project_audio");
  const onOpenLastEditor = vi.fn();
  render(<WelcomeOnboardingChecklist settings={{ openLocalAsr: vi.fn(), openOnlineStt: vi.fn() }} onCreateProject={vi.fn()} onOpenLastEditor={onOpenLastEditor} />);
  const card = screen.getByRole("region", { name: "上手清单" });
  const rows = within(card).getAllByRole("listitem");
  expect(rows).toHaveLength(ONBOARDING_STEPS.length);
  expect(within(rows[1]).getByLabelText("已完成")).toBeInTheDocument();
  expect(within(rows[0]).getByLabelText("未完成")).toBeInTheDocument();
  expect(rows[3]).toHaveTextContent("4. 填写场次信息（可选）");
  fireEvent.click(within(card).getByRole("link", { name: "打开上次编辑 → 定稿模式" }));
  expect(onOpenLastEditor).toHaveBeenCalled();
  fireEvent.click(within(card).getByRole("button", { name: "关闭上手清单" }));
  expect(screen.queryByRole("region", { name: "上手清单" })).toBeNull();
  expect(readOnboardingProgress()).toEqual({ dismissed: true, completed: { project_audio: true } });
});

test("in the workspace, a dismissed checklist comes back from the sidebar with its ticks", async () => {
  prepareWorkspaceDom();
  answerCommands(vi.mocked(invoke), { project_list: [], list_files: [] });
  completeOnboardingStepIfNeeded("transcribe");
  await act(async () => void render(<ProjectPanel />));
  const tools = screen.getByRole("toolbar", { name: "侧栏工具" });
  expect(within(tools).queryByRole("button", { name: "上手清单" })).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "关闭上手清单" }));
  expect(screen.queryByRole("region", { name: "上手清单" })).toBeNull();
  fireEvent.click(within(tools).getByRole("button", { name: "上手清单" }));
  const card = screen.getByRole("region", { name: "上手清单" });
  expect(within(within(card).getAllByRole("listitem")[2]).getByLabelText("已完成")).toBeInTheDocument();
  expect(within(tools).queryByRole("button", { name: "上手清单" })).toBeNull();
});

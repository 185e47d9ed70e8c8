import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { ProjectDetail, SegmentDto } from "../../ipc/projectTypes";
import { useExportController } from "../../controllers/useExportController";
import type { BusyReason } from "../../controllers/useProjectCrudController";
import { readOnboardingProgress } from "../../services/onboarding/onboardingProgress";
import { getActivityFeedSnapshot } from "../../services/ui/activityFeed";
import { dismissToast, getToastSnapshot } from "../../services/ui/toast";
import { segmentFixture } from "../../test/fixtures";
import { answerCommands, type CommandRoute } from "../../test/invokeRoutes";
import { stubVisualViewport } from "../../test/viewport";
import { DeliveryExportDialog } from "./DeliveryExportDialog";
import { DeliveryModeWizard } from "./DeliveryModeWizard";
import { BundleDialogs } from "./ExportDialogs";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));

beforeEach(() => {
  localStorage.clear();
  stubVisualViewport();
});
afterEach(() => {
  vi.mocked(invoke).mockReset();
  vi.unstubAllGlobals();
  dismissToast();
});

const segment = (idx: number, text: string, start: number, end: number, extra: Partial<SegmentDto> = {}): SegmentDto =>
  segmentFixture(`u${idx}`, start, end, { idx: idx + 10, text, ...extra });

const project: ProjectDetail = {
  id: "p1",
  name: "访谈",
  files: [{ id: "f1", name: "a/b:c", file_type: "paired", updated_at_ms: 0, duration_sec: 9, segment_count: 3, draft_count: 0, first_proof_count: 0, finalized_count: 0, import_source_size: null, media_missing: false }],
  created_at_ms: 0,
  updated_at_ms: 0,
  transcriber: "李四",
};

const segments = [segment(0, "你好", 0, 1, { annotation: "笑" }), segment(1, "冻结", 1, 2, { frozen: true }), segment(2, "再见", 3, 4)];

type Host = { fileId: string | null; errors: string[]; flushed: number; applied: ProjectDetail[]; busyLog: (BusyReason | null)[] };

function Harness({ host }: { host: Host }) {
  const [busyReason, setBusyReason] = useState<BusyReason | null>(null);
  const c = useExportController({
    current: project,
    currentFileId: host.fileId,
    audioStoragePath: "projects/p1/f1.wav",
    getCurrentSegmentsSnapshot: () => segments,
    flushSegmentTextDrafts: () => void host.flushed++,
    setError: (text) => void host.errors.push(text),
    beginBusy: (reason) => {
      host.busyLog.push(reason);
      setBusyReason(reason);
    },
    endBusy: () => {
      host.busyLog.push(null);
      setBusyReason(null);
    },
    busy: busyReason !== null,
    openImportedProject: (detail) => void host.applied.push(detail),
    refreshProjects: async () => undefined,
  });
  const busy = busyReason !== null;
  return (
    <>
      <button type="button" onClick={() => void c.exportTxt()}>TXT</button>
      <button type="button" onClick={() => void c.exportSrt()}>SRT</button>
      <button type="button" onClick={() => void c.exportDeliveryDocx({ mode: "lecture", includeRevisionAppendix: true })}>DOCX</button>
      <button type="button" onClick={c.exportProjectBundle}>BUNDLE</button>
      <button type="button" onClick={() => void c.importProjectBundle()}>IMPORT</button>
      <BundleDialogs c={c} busy={busy} />
    </>
  );
}

function mount(routes: Record<string, CommandRoute>, fileId: string | null = "f1") {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const wrapped = Object.fromEntries(
    Object.entries(routes).map(([cmd, route]) => [
      cmd,
      (args: Record<string, unknown>) => {
        calls.push({ cmd, args });
        return typeof route === "function" ? route(args) : route;
      },
    ]),
  );
  answerCommands(vi.mocked(invoke), wrapped);
  const host: Host = { fileId, errors: [], flushed: 0, applied: [], busyLog: [] };
  render(<Harness host={host} />);
  return { calls, host };
}

const click = async (name: string) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const toasts = () => getToastSnapshot().map((t) => t.message);

describe("text exports", () => {
  test("TXT and SRT leave out frozen rows, propose safe names and tick the onboarding step", async () => {
    const { calls, host } = mount({ export_text_file: null });
    await click("TXT");
    await click("SRT");
    expect(calls.map((c) => c.args)).toEqual([
      { defaultFilename: "a_b_c.txt", content: "你好（笑）\n再见" },
      { defaultFilename: "a_b_c.srt", content: "1\n00:00:00,000 --> 00:00:01,000\n你好（笑）\n\n2\n00:00:03,000 --> 00:00:04,000\n再见\n" },
    ]);
    expect(host.flushed).toBe(2);
    expect(readOnboardingProgress().completed.export).toBe(true);
  });

  test("a failure becomes the error line and an export activity item", async () => {
    const { host } = mount({ export_text_file: () => Promise.reject({ code: "target_file_exists", message: "目标文件已存在，请另选文件名或先删除该文件。" }) });
    await click("TXT");
    expect(host.errors.at(-1)).toBe("目标文件已存在，请另选文件名或先删除该文件。");
    expect(getActivityFeedSnapshot()[0]).toMatchObject({ kind: "export", variant: "error", message: "TXT导出失败：目标文件已存在，请另选文件名或先删除该文件。", fileId: "f1" });
    expect(readOnboardingProgress().completed.export).toBeUndefined();
  });
});

describe("delivery DOCX", () => {
  test("a lecture export sends blocks split at frozen rows, the appendix and the footer", async () => {
    const rows = [{ id: 1, project_id: "p1", at_ms: 0, kind: "save_segments", detail: JSON.stringify({ file_id: "f1", summary: "保存" }), has_snapshot: false }];
    const { calls, host } = mount({ project_list_edit_log: rows, export_docx: null });
    await click("DOCX");
    expect(calls[0]).toEqual({ cmd: "project_list_edit_log", args: { projectId: "p1", limit: 50 } });
    const args = calls[1].args;
    expect(args).toMatchObject({
      defaultFilename: "a_b_c-讲稿.docx",
      title: "a/b:c",
      exportMode: "lecture",
      exportMetaLine: "",
      polishedParagraphs: null,
      polishTrackChanges: false,
      polishTrackAuthor: null,
      deliveryTimeBlocks: [
        { startSec: 0, endSec: 1, unitCount: 1 },
        { startSec: 3, endSec: 4, unitCount: 1 },
      ],
      recordingFileName: "a/b:c.wav",
      footerTranscriberName: "李四",
    });
    expect((args.segments as SegmentDto[]).map((s) => [s.idx, s.text])).toEqual([
      [0, "你好"],
      [2, "再见"],
    ]);
    expect(args.appendixLines).toEqual([expect.stringMatching(/ · 保存$/)]);
    expect(host.busyLog).toEqual(["export_docx", null]);
    expect(readOnboardingProgress().completed.export).toBe(true);
  });
});

describe("bundle export scope", () => {
  test("without an open file the library is preselected and the project option explains why not", async () => {
    const { calls } = mount({ export_library_bundle: "/tmp/lib.zip" }, null);
    await click("BUNDLE");
    const dialog = screen.getByRole("dialog", { name: "导出内容包" });
    const [projectOption, libraryOption] = within(dialog).getAllByRole("radio");
    expect(projectOption).toBeDisabled();
    expect(libraryOption).toBeChecked();
    expect(dialog).toHaveTextContent("请先打开项目里的一个文件，以便带上正在编辑的语段。");
    await click("选择保存位置…");
    expect(calls).toEqual([{ cmd: "export_library_bundle", args: { defaultFilename: "kerno-library-bundle.zip", overrideProjectId: "p1", overrideFileId: null, overrideSegments: [] } }]);
    expect(screen.queryByRole("dialog", { name: "导出内容包" })).toBeNull();
    expect(toasts()).toContain("已导出整库包：/tmp/lib.zip");
  });

  test("the current project goes with renumbered segments; a rejection keeps the dialog open", async () => {
    const { calls, host } = mount({ export_project_bundle: () => Promise.reject({ code: "bundle_no_exportable_audio", message: "该文件没有可导出的音频，或文件不属于当前项目。" }) });
    await click("BUNDLE");
    expect(within(screen.getByRole("dialog", { name: "导出内容包" })).getAllByRole("radio")[0]).toBeChecked();
    await click("选择保存位置…");
    expect(calls[0].args).toMatchObject({ projectId: "p1", fileId: "f1", defaultFilename: "a_b_c.zip" });
    expect((calls[0].args.segments as SegmentDto[]).map((s) => s.idx)).toEqual([0, 1, 2]);
    expect(screen.getByRole("dialog", { name: "导出内容包" })).toBeInTheDocument();
    expect(host.errors.at(-1)).toBe("该文件没有可导出的音频，或文件不属于当前项目。");
    expect(getActivityFeedSnapshot()[0].message).toBe("当前项目导出失败：该文件没有可导出的音频，或文件不属于当前项目。");
  });

  test("a cancelled save dialog closes without a notice", async () => {
    mount({ export_project_bundle: null });
    await click("BUNDLE");
    await click("选择保存位置…");
    expect(screen.queryByRole("dialog", { name: "导出内容包" })).toBeNull();
    expect(toasts()).toEqual([]);
  });
});

describe("bundle import", () => {
  const preview = {
    zip_path: "/tmp/in.zip",
    kind: "project",
    conflicts: [
      { id: "c1", incoming_name: "访谈.wav", suggested_name: "访谈 (2).wav", source_project_label: "旧项目", existing_file_id: "f9", existing_project_id: "p9", existing_project_name: "本地项目" },
      { id: "c2", incoming_name: "重名", suggested_name: "重名 (2)", source_project_label: "" },
    ],
  };
  const result = { project: { ...project, id: "p2", name: "导入的" }, imported_count: 1, failed_count: 0 };

  test("without conflicts the bundle is applied at once", async () => {
    const { calls, host } = mount({ import_exchange_bundle_preview: { zipPath: "/tmp/in.zip", kind: "project", conflicts: [] }, import_exchange_bundle_apply: result });
    await click("IMPORT");
    expect(calls.map((c) => c.cmd)).toEqual(["import_exchange_bundle_preview", "import_exchange_bundle_apply"]);
    expect(calls[1].args).toEqual({ zipPath: "/tmp/in.zip", resolutions: [] });
    expect(host.applied.map((p) => p.id)).toEqual(["p2"]);
    expect(toasts()).toContain("已导入内容包");
    expect(screen.queryByRole("dialog", { name: "内容包文件名冲突" })).toBeNull();
  });

  test("conflicts open the dialog with defaults; a rename is confirmed; a rejected apply keeps the choices", async () => {
    let reject = true;
    const { calls, host } = mount({
      import_exchange_bundle_preview: preview,
      import_exchange_bundle_apply: () => (reject ? Promise.reject({ code: "import_project_bundle", message: "导入项目包失败: 名称已被占用" }) : result),
    });
    await click("IMPORT");
    expect(host.busyLog).toEqual(["import", null]);
    const dialog = screen.getByRole("dialog", { name: "内容包文件名冲突" });
    expect(dialog).toHaveTextContent("2 个文件名与库内或包内冲突。请为每项选择覆盖现有或重命名导入项。");
    expect(dialog).toHaveTextContent("「访谈.wav」 · 来自 旧项目");
    expect(dialog).toHaveTextContent("占用：本地项目 · 访谈.wav");
    expect(dialog).toHaveTextContent("包内多项同名，须重命名以区分");
    const first = within(dialog).getByRole("combobox", { name: "冲突处理方式：访谈.wav" });
    const second = within(dialog).getByRole("combobox", { name: "冲突处理方式：重名" });
    expect(first).toHaveValue("rename");
    expect(within(second).getAllByRole("option").map((o) => o.textContent)).toEqual(["重命名导入项"]);
    expect(within(dialog).getByRole("textbox", { name: "重命名：访谈.wav" })).toHaveValue("访谈 (2).wav");

    fireEvent.change(first, { target: { value: "overwrite" } });
    expect(within(dialog).queryByRole("textbox", { name: "重命名：访谈.wav" })).toBeNull();
    fireEvent.change(first, { target: { value: "rename" } });
    const name = within(dialog).getByRole("textbox", { name: "重命名：访谈.wav" });
    expect(name).toHaveValue("访谈 (2).wav");
    fireEvent.change(name, { target: { value: "  " } });
    expect(within(dialog).getByRole("button", { name: "确认导入" })).toBeDisabled();
    fireEvent.change(name, { target: { value: " 新名字.wav " } });
    await click("确认导入");
    expect(calls.at(-1)?.args).toEqual({
      zipPath: "/tmp/in.zip",
      resolutions: [
        { id: "c1", action: "rename", renameTo: "新名字.wav" },
        { id: "c2", action: "rename", renameTo: "重名 (2)" },
      ],
    });
    expect(host.errors.at(-1)).toBe("导入项目包失败: 名称已被占用");
    expect(screen.getByRole("textbox", { name: "重命名：访谈.wav" })).toHaveValue(" 新名字.wav ");

    reject = false;
    await click("确认导入");
    expect(screen.queryByRole("dialog", { name: "内容包文件名冲突" })).toBeNull();
    expect(host.applied.map((p) => p.id)).toEqual(["p2"]);
  });

  test("全部覆盖 needs a library conflict; 取消导入 calls nothing", async () => {
    const { calls } = mount({ import_exchange_bundle_preview: { ...preview, conflicts: [preview.conflicts[1]] } });
    await click("IMPORT");
    expect(screen.getByRole("button", { name: "全部覆盖" })).toBeDisabled();
    await click("取消导入");
    expect(screen.queryByRole("dialog", { name: "内容包文件名冲突" })).toBeNull();
    expect(calls.map((c) => c.cmd)).toEqual(["import_exchange_bundle_preview"]);
  });
});

describe("delivery dialog and wizard", () => {
  test("clean mode ticks and locks the polish, and says why the export cannot run yet", () => {
    const onExport = vi.fn();
    render(<DeliveryExportDialog open busy={false} project={null} segments={[{ text: "甲" }]} frozenCount={0} onClose={vi.fn()} onExport={onExport} onOpenLlmSettings={vi.fn()} />);
    const dialog = screen.getByRole("dialog", { name: "交付导出 Word" });
    expect(within(dialog).getByRole("radio", { name: /逐字稿/ })).toBeChecked();
    expect(within(dialog).queryByRole("checkbox", { name: /大模型润色/ })).toBeNull();
    fireEvent.click(within(dialog).getByRole("radio", { name: /干净稿/ }));
    const polish = within(dialog).getByRole("checkbox", { name: /大模型润色（干净稿必选）/ });
    expect(polish).toBeChecked();
    expect(polish).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "导出 DOCX…" })).toBeDisabled();
    // Nothing is configured here, so the LLM side names what is missing.
    expect(within(dialog).getAllByText("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。").length).toBeGreaterThan(0);
    fireEvent.click(within(dialog).getByRole("radio", { name: /^讲稿/ }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /附加「修订摘要」附录/ }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /附带项目场次信息/ }));
    expect(dialog).toHaveTextContent("当前项目尚未填写场次信息；勾选后标题下方仍为空。请先在 Hub「项目信息」中填写。");
    fireEvent.click(within(dialog).getByRole("button", { name: "导出 DOCX…" }));
    expect(onExport).toHaveBeenCalledWith({ mode: "lecture", includeRevisionAppendix: true, includeProjectMetadata: true, llmPolish: false });
  });

  test("the wizard lists the checks and continues only when ready", () => {
    const onContinue = vi.fn();
    const props = {
      open: true,
      busy: false,
      projectName: "",
      project: null,
      ruleCorrection: { available: false, blockReason: "规则纠错尚未提供", open: vi.fn() },
      smartRevision: { available: true, open: vi.fn() },
      onClose: vi.fn(),
      onContinue,
    };
    const { rerender } = render(<DeliveryModeWizard {...props} segments={[]} />);
    const dialog = screen.getByRole("dialog", { name: "定稿模式" });
    expect(dialog).toHaveTextContent("定稿向导 · 项目「未命名」：可选规则纠错与智能改稿 → 终检 → 交付导出 Word。");
    expect(dialog).toHaveTextContent("（规则纠错尚未提供）");
    expect(within(dialog).getByRole("button", { name: "继续 → 交付导出 Word" })).toBeDisabled();
    rerender(<DeliveryModeWizard {...props} segments={[{ text: "甲" }, { text: "" }]} />);
    expect(screen.getByRole("dialog", { name: "定稿模式" })).toHaveTextContent("空语段 1 条（导出时将跳过或留空）");
    fireEvent.click(screen.getByRole("button", { name: "打开智能改稿…" }));
    expect(props.onClose).toHaveBeenCalled();
    expect(props.smartRevision.open).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "继续 → 交付导出 Word" }));
    expect(onContinue).toHaveBeenCalled();
  });
});

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Channel, invoke } from "./core";
import { ShellCommandError } from "./commandError";
import { fileSaveSegments, importTranscriptToProject, checkProjectImportDuplicate } from "./fileApi";
import { exportLibraryBundle, importExchangeBundleApply, projectListEditLog, renameProject, updateProjectMetadata } from "./projectCrudApi";
import { projectRunTranscribe, projectTranscribeAsyncStart } from "./projectTranscribeApi";
import { commitMediaBaseDirChange, setLocalAsrHubModelPref, setLocalAsrRecognitionLanguagePref } from "./projectAsrMaintenanceApi";
import { nativeAudioLoad } from "./nativeAudioApi";
import { ensureWaveformPeaks } from "./waveformPeaksApi";
import { glossaryAddBatch, glossaryList } from "./glossaryApi";
import { lexiconBundleExport } from "./lexiconBundleApi";
import { llmHasStoredApiKey, ollamaDetectStatus, postprocessAutoPunctuate, postprocessCancelExportPolish } from "./postprocessApi";
import { sttSaveApiKey } from "./sttApi";
import { exportDocx } from "./exportDocxApi";
import { qualityRunEval } from "./qualityApi";
import { welcomeSearchContent, welcomeSearchFiles } from "./welcomeSearchApi";
import { isAsrCudaInstallRunning } from "./asrCudaApi";

vi.mock("./core", async (importOriginal) => ({ ...(await importOriginal<typeof import("./core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

afterEach(() => invokeMock.mockReset());

// What goes over the bridge, as the backend would receive it after JSON encoding.
const sent = () => invokeMock.mock.calls.map(([cmd, args]) => [cmd, JSON.parse(JSON.stringify(args ?? {}))]);

const runtime = { provider: "ollama", baseUrl: "http://127.0.0.1:11434", model: "qwen2.5:7b" };

describe("argument objects", () => {
  test.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["edit log without a limit asks for 40", () => projectListEditLog("p"), "project_list_edit_log", { projectId: "p", limit: 40 }],
    ["edit log keeps a given limit", () => projectListEditLog("p", 5), "project_list_edit_log", { projectId: "p", limit: 5 }],
    [
      "metadata: recorded_at becomes recordedAt, missing fields null",
      () => updateProjectMetadata("p", { recorded_at: "2024-05-01", narrator: "" }),
      "update_project_metadata",
      { projectId: "p", narrator: "", recordedAt: "2024-05-01", location: null, subject: null, transcriber: null },
    ],
    [
      "segment save fills the learning defaults",
      () => fileSaveSegments("f", []),
      "file_save_segments",
      { fileId: "f", segments: [], countHits: true, explicitPairs: [], learnBaselineTexts: [] },
    ],
    [
      "segment save keeps given options",
      () => fileSaveSegments("f", [], { countHits: false, explicitPairs: [{ beforeText: "a", afterText: "b" }] }),
      "file_save_segments",
      { fileId: "f", segments: [], countHits: false, explicitPairs: [{ beforeText: "a", afterText: "b" }], learnBaselineTexts: [] },
    ],
    [
      "transcript import without a target",
      () => importTranscriptToProject("p", "/a.srt"),
      "import_transcript_to_project",
      { projectId: "p", srcPath: "/a.srt", targetFileId: null },
    ],
    [
      "duplicate check without a replaced file",
      () => checkProjectImportDuplicate("p", "/a.wav"),
      "check_project_import_duplicate",
      { projectId: "p", srcPath: "/a.wav", replaceTargetFileId: null },
    ],
    [
      "a run without options sends explicit nulls",
      () => projectRunTranscribe("f"),
      "project_run_transcribe",
      { fileId: "f", asrBaseUrl: null, online: null, requestId: null },
    ],
    ["async start without a base URL", () => projectTranscribeAsyncStart("f"), "project_transcribe_async_start", { fileId: "f", asrBaseUrl: null }],
    ["a blank media folder restores the default", () => commitMediaBaseDirChange("   ", true), "commit_media_base_dir_change", { path: "", relocate: true }],
    ["an absent media folder too", () => commitMediaBaseDirChange(undefined, false), "commit_media_base_dir_change", { path: "", relocate: false }],
    ["a media folder is trimmed", () => commitMediaBaseDirChange(" /m ", false), "commit_media_base_dir_change", { path: "/m", relocate: false }],
    [
      "model preference does not restart by default",
      () => setLocalAsrHubModelPref("paraformer"),
      "set_local_asr_hub_model_pref",
      { hubModelId: "paraformer", restartSidecar: false },
    ],
    [
      "language preference restarts on request",
      () => setLocalAsrRecognitionLanguagePref("zh", true),
      "set_local_asr_recognition_language_pref",
      { language: "zh", restartSidecar: true },
    ],
    [
      "peaks default to no force and no duration",
      () => ensureWaveformPeaks("p", "f"),
      "ensure_waveform_peaks",
      { projectId: "p", fileId: "f", force: false, mediaDurationSec: null },
    ],
    ["a blank glossary search is null", () => glossaryList("  "), "glossary_list", { search: null }],
    ["a glossary search is trimmed", () => glossaryList(" 术语 "), "glossary_list", { search: "术语" }],
    ["batch terms are hot words by default", () => glossaryAddBatch(["甲"]), "glossary_add_batch", { terms: ["甲"], hotwordEnabled: true }],
    ["a blank bundle label is null", () => lexiconBundleExport(true, "  "), "lexicon_bundle_export", { stableOnly: true, optionalLabel: null }],
    ["cancel polish sends the request id under req", () => postprocessCancelExportPolish("r1"), "postprocess_cancel_export_polish", { req: { request_id: "r1" } }],
    ["a key check without a slot", () => llmHasStoredApiKey(), "llm_has_stored_api_key", { req: { apiKeyId: null } }],
    ["an online key save", () => sttSaveApiKey("sk", "dashscope"), "stt_save_api_key", { req: { apiKeyId: "dashscope", apiKey: "sk" } }],
    ["Ollama detection without options", () => ollamaDetectStatus(), "ollama_detect_status", { req: {} }],
    [
      "Ollama detection with a model and a tags URL",
      () => ollamaDetectStatus({ model: " qwen2.5:7b ", tagsUrl: "http://127.0.0.1:11434/api/tags" }),
      "ollama_detect_status",
      { req: { tags_url: "http://127.0.0.1:11434/api/tags", model: "qwen2.5:7b" } },
    ],
    ["an evaluation without options sends args null", () => qualityRunEval(), "quality_run_eval", { args: null }],
    ["an evaluation with options", () => qualityRunEval({}), "quality_run_eval", { args: { filterId: null, hotwordsMode: "manifest" } }],
    ["file search without a limit leaves the key out", () => welcomeSearchFiles("访谈"), "welcome_search_files", { query: "访谈" }],
    ["content search with a limit", () => welcomeSearchContent("访谈", 20), "welcome_search_content", { query: "访谈", limit: 20 }],
    [
      "library bundle without an override",
      () => exportLibraryBundle("lib.zip"),
      "export_library_bundle",
      { defaultFilename: "lib.zip", overrideProjectId: null, overrideFileId: null, overrideSegments: [] },
    ],
  ])("%s", async (_case, call, cmd, args) => {
    invokeMock.mockResolvedValue(null);
    await call().catch(() => undefined);
    expect(sent()).toEqual([[cmd, args]]);
  });

  test("DOCX export sends every option key", async () => {
    invokeMock.mockResolvedValue("/out.docx");
    await exportDocx({ defaultFilename: "a.docx", title: "标题", exportMode: "plain", segments: [], polishTrackAuthor: "  " });
    expect(sent()).toEqual([
      [
        "export_docx",
        {
          defaultFilename: "a.docx",
          title: "标题",
          exportMode: "plain",
          segments: [],
          exportMetaLine: null,
          appendixLines: [],
          polishedParagraphs: null,
          polishBeforeJoined: null,
          polishCorrectedLines: null,
          polishTrackChanges: null,
          polishTrackAuthor: null,
          deliveryTimeBlocks: null,
          recordingFileName: null,
          footerTranscriberName: null,
          footerTranscribedAt: null,
        },
      ],
    ]);
  });

  test("native playback passes the caller's channel as onEvent", async () => {
    invokeMock.mockResolvedValue({ playing: false, currentTimeSec: 0, durationSec: 3, rate: 1, path: "/a.wav" });
    const channel = new Channel();
    await nativeAudioLoad("/a.wav", 3, channel);
    expect(invokeMock.mock.calls[0][1]).toEqual({ path: "/a.wav", durationSec: 3, onEvent: channel });
    expect(sent()[0][1]).toEqual({ path: "/a.wav", durationSec: 3, onEvent: { __channel__: channel.id } });
  });

  test("auto punctuation adds the changed span", async () => {
    invokeMock.mockResolvedValue({ text: "今天天气很好。", provider: "ollama", latency_ms: 12 });
    const result = await postprocessAutoPunctuate({ task: "auto_punctuate", segment_uid: "u", text: "今天天气很好", runtime });
    expect(result.diff).toEqual([{ start: 6, end: 7, kind: "insert" }]);
    expect(sent()[0]).toEqual(["postprocess_auto_punctuate", { req: { task: "auto_punctuate", segment_uid: "u", text: "今天天气很好", runtime } }]);
  });
});

describe("rejections", () => {
  test.each([
    ["an object", { code: "empty_project_name", message: "项目名称不能为空。" }, "empty_project_name", "项目名称不能为空。"],
    ["a JSON string", '{"code":"project_not_found_by_id","message":"项目不存在：p"}', "project_not_found_by_id", "项目不存在：p"],
    ["a bridge text", "Command rename_project not found", "unknown", "Command rename_project not found"],
  ])("structured commands turn %s into a ShellCommandError", async (_case, rejection, code, message) => {
    invokeMock.mockRejectedValue(rejection);
    const error = await renameProject("p", "").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ShellCommandError);
    expect(error).toMatchObject({ code, message });
  });

  test("bundle imports are structured too; plain wrappers pass the rejection through unchanged", async () => {
    invokeMock.mockRejectedValue({ code: "db", message: "数据库错误: locked" });
    await expect(importExchangeBundleApply("/b.zip", [])).rejects.toMatchObject({ name: "ShellCommandError", code: "db" });
    invokeMock.mockRejectedValue("Command glossary_list not found");
    await expect(glossaryList()).rejects.toBe("Command glossary_list not found");
  });
});

test.each([
  ["downloading", true],
  ["installing", true],
  ["verifying", true],
  ["idle", false],
  ["failed", false],
  [null, false],
])("the accelerated engine install phase %s is running: %s", (phase, running) => {
  expect(isAsrCudaInstallRunning(phase)).toBe(running);
});

// Every command of the backend has a wrapper; a typo in a name would fail here.
const ALL_COMMANDS = `
app_build_info app_version asr_app_manages_bundled_sidecar get_app_data_root_path open_app_data_folder open_bundled_user_guide read_third_party_licenses
check_project_import_duplicate commit_media_base_dir_change copy_file_to_project create_empty_project create_empty_text_file create_project_from_text
delete_file get_media_base_dir_info get_media_base_managed_summary import_audio_to_project import_text_to_project import_transcript_to_project list_files
load_file move_file_to_project pick_audio_path pick_audio_paths pick_media_base_dir pick_media_base_dir_preview pick_text_path project_create_from_audio
project_delete project_list project_load rename_file rename_project reveal_file_in_file_manager reveal_project_in_file_manager set_media_base_dir_pref
ui_desktop_log unsaved_draft_clear unsaved_draft_latest unsaved_draft_read unsaved_draft_write update_project_metadata welcome_search_content
welcome_search_files
asr_cancel_cuda_sidecar_download asr_cuda_sidecar_status asr_download_cuda_sidecar asr_loopback_request asr_model_cache_info asr_setup_diagnose
asr_supervisor_snapshot bundled_asr_launch_report clear_asr_model_cache get_asr_runtime_paths get_local_asr_hub_model_pref
get_local_asr_recognition_language_pref install_funasr_deps_interactive kill_loopback_asr_listeners_cmd retry_bundled_asr_sidecar
seed_bundled_asr_models_if_needed set_local_asr_hub_model_pref set_local_asr_recognition_language_pref try_start_bundled_asr_sidecar
file_restore_segments_from_edit_log file_save_segments project_list_edit_log project_record_edit_log
get_last_transcribe_timeline project_cancel_transcribe project_run_transcribe project_transcribe_async_finalize project_transcribe_async_start
record_transcribe_timeline_poll_failure record_transcribe_timeline_poll_progress
clear_orphan_waveform_peaks_cache clear_waveform_peaks_for_file ensure_waveform_peaks native_audio_hold native_audio_load native_audio_pause native_audio_play
native_audio_seek native_audio_set_rate native_audio_snapshot native_audio_stop scoped_waveform_file_meta waveform_peaks_cache_info waveform_peaks_status
stt_delete_api_key stt_has_stored_api_key stt_probe_online_health stt_probe_xunfei_credentials stt_save_api_key
correction_accept_rule correction_glossary_learn_prompts correction_glossary_mine_candidates correction_memory_delete correction_memory_list
correction_memory_save correction_stable_rules_list glossary_add glossary_add_batch glossary_delete glossary_delete_batch glossary_hotwords_preview
glossary_import_from_file glossary_list glossary_set_hotword_batch glossary_update lexicon_bundle_export lexicon_bundle_export_preview
lexicon_bundle_import_apply lexicon_bundle_import_preview
get_llm_prompt_defaults llm_delete_api_key llm_has_stored_api_key llm_migrate_legacy_api_key llm_probe_connection llm_save_api_key
ollama_detect_status postprocess_auto_punctuate postprocess_cancel_auto_punctuate postprocess_cancel_export_polish postprocess_export_polish
postprocess_refine_segments postprocess_stage_b_proofread
export_docx export_library_bundle export_project_bundle export_text_file reveal_export_in_file_manager import_exchange_bundle_apply import_exchange_bundle_preview import_project_bundle
local_runtime_cancel_download local_runtime_clear_install local_runtime_diagnose local_runtime_download_sidecar local_runtime_restore_previous
local_runtime_revalidate_install
export_diagnostic_bundle export_settings_profile import_settings_profile quality_export_correction_memory_jsonl quality_get_baseline_report
quality_get_last_report quality_import_report_file quality_last_report_path_cmd quality_run_eval quality_set_baseline_from_last
`
  .split(/\s+/)
  .filter(Boolean);

test("the wrapper modules invoke each of the 150 commands, and besides them only the shell's plugins", () => {
  const dir = dirname(fileURLToPath(import.meta.url));
  const invoked = new Set<string>();
  for (const file of readdirSync(dir).filter((f) => f.endsWith("Api.ts"))) {
    const source = readFileSync(join(dir, file), "utf8");
    for (const match of source.matchAll(/\binvoke(?:Structured)?(?:<[^(]*?>)?\(\s*"([^"]+)"/g)) {
      if (!match[1].startsWith("plugin:")) invoked.add(match[1]);
    }
  }
  expect(ALL_COMMANDS).toHaveLength(150);
  expect([...invoked].sort()).toEqual([...ALL_COMMANDS].sort());
});

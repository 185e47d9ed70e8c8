// The busy overlay's texts for the workspace's long operations other than transcriptions, whose
// banner card has its own texts.
import type { BusyReason } from "../../controllers/useProjectCrudController";
import type { ExportPolishProgress } from "../llm/exportPolish/exportPolishProgress";
import type { BusyOverlayCopy } from "./transcribePreview";

const COPY: Partial<Record<BusyReason, BusyOverlayCopy>> = {
  save: { title: "正在保存", lead: "写入本地数据库", detail: "请勿关闭应用" },
  create: { title: "正在创建项目", lead: "复制音频并写入数据库" },
  load: { title: "正在加载项目", lead: "读取语段与媒体", detail: "完整识别可能需数分钟" },
  import: { title: "正在导入", lead: "请稍候" },
  delete: { title: "正在删除项目", lead: "请稍候" },
  install_funasr: { title: "正在安装", lead: "执行安装脚本", detail: "终端输出可在「环境 → 本机 ASR」中查看" },
  export: { title: "正在导出内容包", lead: "打包中，请稍候" },
  export_docx: { title: "正在导出 Word", lead: "写入文档" },
  stage_b: { title: "智能改稿处理中", lead: "请求 LLM 生成标点与改字候选", detail: "请勿切换文件或转写" },
};

const FALLBACK: BusyOverlayCopy = { title: "处理中", lead: "请稍候" };

export function busyOverlayCopy(reason: BusyReason | null, polish: ExportPolishProgress | null = null): BusyOverlayCopy {
  if (reason === "export_polish") {
    return polish && polish.total > 1
      ? { title: "正在导出 Word", lead: `第 ${polish.batch}/${polish.total} 批`, detail: "大模型润色中" }
      : { title: "正在导出 Word", lead: "大模型润色并写入文档", detail: "处理可能需要数分钟" };
  }
  return (reason && COPY[reason]) || FALLBACK;
}

// Transcriptions show their banner card instead; the duplicate-import dialog and the loading stage-B
// dialog stand in for the overlay while they are open.
export function shouldShowBusyOverlay(s: {
  busy: boolean;
  reason: BusyReason | null;
  duplicateImportOpen: boolean;
  stageBLoading: boolean;
}): boolean {
  if (!s.busy || s.reason === "transcribe" || s.reason === "batch_transcribe" || s.duplicateImportOpen) return false;
  return !(s.reason === "stage_b" && s.stageBLoading);
}

// The finalisation wizard's final checklist, and the "定稿模式…" action offered after a transcription.
import type { ProjectMetadata } from "../../ipc/projectTypes";
import { projectHasOnboardingMetadata } from "../onboarding/onboardingAutoSync";

export type DeliveryFinalCheckItem = { id: string; label: string; ok: boolean; hint?: string };

const ADVISORY_ITEMS = new Set(["metadata", "empty_segments"]);

export const hasRecordedProjectMetadata = (project: ProjectMetadata | null | undefined) => projectHasOnboardingMetadata(project);

export function buildDeliveryFinalChecklist(segments: readonly { text: string }[], project: ProjectMetadata | null | undefined): DeliveryFinalCheckItem[] {
  const hasSegments = segments.length > 0;
  const empty = segments.filter((s) => s.text.trim() === "").length;
  const hasText = empty < segments.length;
  const items: DeliveryFinalCheckItem[] = [
    { id: "has_segments", label: "已有语段", ok: hasSegments, hint: hasSegments ? undefined : "请先完成转写或手动添加语段。" },
    { id: "has_text", label: "至少一条语段含正文", ok: hasText, hint: hasText ? undefined : "语段均为空，无法导出交付稿。" },
  ];
  if (hasSegments && empty > 0) items.push({ id: "empty_segments", label: `空语段 ${empty} 条（导出时将跳过或留空）`, ok: true, hint: "建议在导出前检查空段。" });
  const metadata = hasRecordedProjectMetadata(project);
  items.push({ id: "metadata", label: "场次信息已填写（建议）", ok: metadata, hint: metadata ? undefined : "可在项目信息中填写讲者、录制时间等，交付导出时可附带。" });
  return items;
}

const blocking = (items: readonly DeliveryFinalCheckItem[]) => items.filter((i) => !ADVISORY_ITEMS.has(i.id) && !i.ok);

export const deliveryFinalChecklistReady = (items: readonly DeliveryFinalCheckItem[]) => blocking(items).length === 0;

export function deliveryFinalChecklistBlockingReason(items: readonly DeliveryFinalCheckItem[]): string | null {
  const first = blocking(items)[0];
  if (!first) return null;
  return first.hint || first.label || "终检未通过";
}

let deliveryModeOpener: (() => void) | null = null;

// The project panel registers how to open the wizard; null unregisters.
export function registerDeliveryModeTranscribeAction(opener: (() => void) | null): void {
  deliveryModeOpener = opener;
}

export function runDeliveryModeTranscribeAction(): void {
  deliveryModeOpener?.();
}

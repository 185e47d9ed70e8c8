// The five first steps, from preparing an engine to exporting.
export type OnboardingStepId = "asr_ready" | "project_audio" | "transcribe" | "metadata" | "export";

export type OnboardingStep = { id: OnboardingStepId; title: string; explanation: string; optional: boolean };

export const ONBOARDING_STEPS: readonly OnboardingStep[] = [
  { id: "asr_ready", title: "准备本机 ASR", explanation: "在环境页完成侧车与模型准备，确保可以转写。", optional: false },
  { id: "project_audio", title: "创建项目并导入音频", explanation: "新建项目或导入音频文件，打开编辑器。", optional: false },
  { id: "transcribe", title: "自动转录", explanation: "对音频执行一次自动转录，生成语段。", optional: false },
  { id: "metadata", title: "填写场次信息", explanation: "讲者、录制时间、地点等（可选，便于导出抬头）。", optional: true },
  { id: "export", title: "导出 / 定稿", explanation: "导出交付 Word、文本或内容包，或进入定稿模式。", optional: false },
];

const ONLINE_ENV_STEP = { title: "配置在线 STT", explanation: "在环境页选择服务商、保存密钥并探测连接。" };

// With an online transcription source the first step speaks of the online service; its id stays.
export function resolveOnboardingTranscribeEnvStep(step: OnboardingStep, online: boolean): OnboardingStep {
  return step.id === "asr_ready" && online ? { ...step, ...ONLINE_ENV_STEP } : step;
}

export function onboardingStepNumber(id: OnboardingStepId): number {
  return ONBOARDING_STEPS.findIndex((step) => step.id === id) + 1;
}

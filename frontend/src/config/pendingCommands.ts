// Commands that controls of the front end call but the backend does not offer yet, each with the
// short reason its controls show while they stay disabled. An entry goes once its command exists.
export const PENDING_COMMAND_REASONS: Readonly<Record<string, string>> = {};

// The reason a control calling `command` is disabled; null when the command exists.
export function pendingCommandReason(command: string): string | null {
  return Object.hasOwn(PENDING_COMMAND_REASONS, command) ? PENDING_COMMAND_REASONS[command] : null;
}

// Front-end features that workspace controls open but that are not built yet, with the reason their
// controls show while disabled. An entry goes once its feature is mounted.
export const PENDING_FEATURE_REASONS = {
  ruleCorrection: "规则纠错尚未提供",
  smartRevision: "智能改稿尚未提供",
  findReplace: "查找替换尚未提供",
  export: "导出尚未提供",
  projectBundleExport: "内容包导出尚未提供",
  diagnosticsExport: "诊断包导出尚未提供",
} as const;


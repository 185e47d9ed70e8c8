// Small texts and helpers of the runtime installer's wizard actions: the retained-version message
// after a failed upgrade and the failure texts of a command call that did not go through.
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { readShellManagesBundledSidecarSync } from "../startup/shellCapabilities";
import type { LocalRuntimeDiagnose } from "./localRuntimeContract";

export { sleep } from "../../utils/sleep";

const PACKAGED_HINT = "若刚更新应用，请完全退出后重新打开；仍失败请重新安装最新版本。";
const DEVELOPER_HINT = "若刚更新桌面端代码，请完全退出并重新运行 desktop:dev 后再试。";

function actionHint(): string {
  return readShellManagesBundledSidecarSync() ? PACKAGED_HINT : DEVELOPER_HINT;
}

export function retainedCurrentVersionMessage(record: LocalRuntimeDiagnose | null | undefined): string | null {
  if (!record || record.install.phase !== "error" || record.installed.status !== "installed") return null;
  const target = record.availableVersion ? `到 ${record.availableVersion}` : "到新版本";
  const current = record.installed.version ? `（${record.installed.version}）` : "";
  return `升级${target}失败，已保留当前版本${current}。`;
}

export function describeLocalRuntimeActionError(action: string, error: unknown): string {
  return `${action}失败：${shellCommandErrorMessage(error)}。${actionHint()}`;
}

export function missingRuntimeDiagnoseMessage(): string {
  return `无法读取应用内侧车状态。${actionHint()}`;
}

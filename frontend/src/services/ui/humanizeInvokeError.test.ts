import { describe, expect, test } from "vitest";
import { ShellCommandError } from "../../ipc/commandError";
import { humanizeInvokeError } from "./humanizeInvokeError";

const GENERIC = "操作失败，请重试。";
const NETWORK = "网络请求失败，请检查网络与代理后重试。";
const DASHSCOPE =
  "百炼 Fun-ASR 同步识别单段 Base64 音频上限为 20 MB（指编码后体积，不是原始文件大小）。请先用本机 ASR，或缩短/压缩音频后再试在线识别（推荐 MP3）。";

describe("humanizeInvokeError", () => {
  test.each<[string, unknown, string]>([
    ["a ShellCommandError gives its message", new ShellCommandError({ code: "db", message: " 数据库错误: x " }), " 数据库错误: x "],
    ["an Error gives its trimmed message", new Error("  读取失败  "), "读取失败"],
    ["a {code, message} rejection gives its message", { code: "project_not_found", message: "项目不存在或已被删除。" }, "项目不存在或已被删除。"],
    ["an unknown text stays", "Command foo not found", "Command foo not found"],
    ["an empty string", "", GENERIC],
    ["blanks only", "   ", GENERIC],
    ["null", null, GENERIC],
    ["undefined", undefined, GENERIC],
    ["a plain object", { a: 1 }, GENERIC],
    ["a number", 404, "404"],
    ["a boolean", false, "false"],
    ["a big integer", 12n, "12"],
    ["a denied command with a hint", "Command stt_save_api_key not allowed by ACL", "无法保存在线 STT 密钥：应用权限未配置，请更新后重试。"],
    ["a denied LLM key migration", "Command llm_migrate_legacy_api_key not allowed by ACL", "无法迁移 LLM 密钥：应用权限未配置，请更新后重试。"],
    ["a denied command without a hint", "Command glossary_list not allowed by ACL", "应用权限未配置，请更新后重试。"],
    ["a denial inside a longer text is not a denial", "x: Command glossary_list not allowed by ACL", "x: Command glossary_list not allowed by ACL"],
    [
      "a labelled send failure",
      "LLM 探测: error sending request for url (https://api.example.com/v1)",
      "LLM 探测：网络不通或代理拦截，请检查连接。",
    ],
    ["a send failure in capitals", "Probe:   ERROR SENDING REQUEST FOR URL (http://x)", "Probe：网络不通或代理拦截，请检查连接。"],
    ["a label of 81 characters", `${"长".repeat(81)}: error sending request for url (http://x)`, NETWORK],
    ["a label of 80 characters", `${"长".repeat(80)}: error sending request for url (http://x)`, `${"长".repeat(80)}：网络不通或代理拦截，请检查连接。`],
    ["a send failure without a label", "error sending request for url (http://x)", NETWORK],
    ["failed to fetch in any case", "Failed To Fetch", NETWORK],
    ["a Firefox fetch failure", "NetworkError when attempting to fetch resource.", NETWORK],
    ["an oversized DashScope upload", "dashscope: InvalidParameter TooLarge", DASHSCOPE],
    ["the 20 MB limit from 百炼", "百炼返回 20971520 字节上限", DASHSCOPE],
    ["TooLarge from another service", "deepgram: TooLarge", "deepgram: TooLarge"],
  ])("%s", (_case, error, expected) => {
    expect(humanizeInvokeError(error)).toBe(expected);
  });
});

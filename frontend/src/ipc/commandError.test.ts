import { describe, expect, test } from "vitest";
import { isShellCommandErrorCode, parseShellCommandError, shellCommandErrorMessage, ShellCommandError } from "./commandError";

describe("parseShellCommandError", () => {
  test.each([
    ["a JSON string of the object", '{"code":"db","message":"x"}', { code: "db", message: "x" }],
    ["a JSON string with blanks before the brace", '  {"code":"io","message":"写入失败"}', { code: "io", message: "写入失败" }],
    ["a brace that is no JSON", "{not json", { code: "unknown", message: "{not json" }],
    ["a plain string", "Command x not found", { code: "unknown", message: "Command x not found" }],
    ["an object", { code: "target_file_exists", message: "目标文件已存在" }, { code: "target_file_exists", message: "目标文件已存在" }],
    ["an object whose code is no string", { code: 7, message: "m" }, { code: "unknown", message: "m" }],
    ["an Error", new Error("boom"), { code: "unknown", message: "boom" }],
    ["a ShellCommandError", new ShellCommandError({ code: "db", message: "坏了" }), { code: "db", message: "坏了" }],
    ["a number", 42, { code: "unknown", message: "42" }],
    ["null", null, { code: "unknown", message: "null" }],
    ["an object without message", { code: "db" }, { code: "unknown", message: '{"code":"db"}' }],
  ])("%s", (_case, rejection, expected) => {
    expect(parseShellCommandError(rejection)).toEqual(expected);
  });

  test("message and code helpers read the parsed pair", () => {
    const rejection = '{"code":"bundle_unsupported_version","message":"无法导入"}';
    expect(shellCommandErrorMessage(rejection)).toBe("无法导入");
    expect(isShellCommandErrorCode(rejection, "bundle_unsupported_version")).toBe(true);
    expect(isShellCommandErrorCode(rejection, "db")).toBe(false);
  });

  test("a ShellCommandError carries the whole dto", () => {
    const error = new ShellCommandError({ code: "db", message: "数据库错误: x" });
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("ShellCommandError");
    expect([error.message, error.code, error.dto]).toEqual(["数据库错误: x", "db", { code: "db", message: "数据库错误: x" }]);
  });
});

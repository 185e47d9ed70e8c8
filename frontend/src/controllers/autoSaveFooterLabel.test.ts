import { describe, expect, test } from "vitest";
import { autoSaveFooterLabel, type AutoSaveStatus } from "./useAutoSaveSegments";

// A kept draft (of a page that ended, not yet taken back or dropped, or of a run's preview) holds
// edits the database lacks: the footer does not say they are saved.
describe("the footer's autosave text", () => {
  test.each([
    ["saved", false, "已自动保存"],
    ["saved", true, "有未保存的修改"],
    ["idle", true, "有未保存的修改"],
    ["pending", true, "即将自动保存…"],
    ["saving", true, "正在自动保存…"],
  ] as [AutoSaveStatus, boolean, string][])("%s with a draft pending %s reads %s", (status, draftPending, label) => {
    expect(autoSaveFooterLabel(status, draftPending)).toBe(label);
  });
});

import { describe, expect, test } from "vitest";
import type { GlossaryHotwordsPreview } from "../../ipc/glossaryApi";
import { glossaryBiasPreflightLineForProviderId } from "../stt/sttVocabularyBias";
import { buildTranscribeVocabularyLines, EMPTY_GLOSSARY_HINT, shouldShowGlossaryLink } from "./transcribeSource";

const preview = (over: Partial<GlossaryHotwordsPreview>): GlossaryHotwordsPreview => ({
  enabledEntryCount: 1,
  termCount: 1,
  includedTermCount: 1,
  droppedTermCount: 0,
  joinedCharCount: 4,
  submittedCharCount: 4,
  maxChars: 12000,
  truncated: false,
  preview: "佛陀",
  ...over,
});

// The start dialog's "术语偏置" lines: a run on the local engine asks for no hot words and offers
// no glossary link, since the engine takes none; an online run says what it carries.
describe("vocabulary lines of the start dialog", () => {
  test.each([
    ["local, one hot word", preview({}), false, ["本机 ASR 不使用热词：术语表的 1 个热词不会影响本机识别，只在在线 STT 转写时提交。"]],
    ["local, empty glossary", preview({ enabledEntryCount: 0, termCount: 0, includedTermCount: 0 }), false, ["本机 ASR 不使用热词：术语表不影响本机识别。"]],
    [
      "online, empty glossary",
      preview({ enabledEntryCount: 0, termCount: 0, includedTermCount: 0 }),
      true,
      [EMPTY_GLOSSARY_HINT, glossaryBiasPreflightLineForProviderId("openai-compatible")],
    ],
    ["online, one hot word", preview({}), true, ["将携带 1 个热词（1 条词条）。", glossaryBiasPreflightLineForProviderId("openai-compatible")]],
  ])("%s", (_name, p, online, lines) => {
    const built = buildTranscribeVocabularyLines(p, online, "openai-compatible");
    expect(built).toEqual(lines);
    expect(shouldShowGlossaryLink(built)).toBe(online && p.enabledEntryCount === 0);
  });
});

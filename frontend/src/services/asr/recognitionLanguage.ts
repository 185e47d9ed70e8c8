// The languages the local engine can be asked to recognise, and reading them from settings and
// from the engine's answers.
export type LocalAsrRecognitionLanguage = "zh" | "auto" | "en" | "ja" | "ko" | "yue";

export const LOCAL_ASR_RECOGNITION_LANGUAGES: readonly { id: LocalAsrRecognitionLanguage; label: string }[] = [
  { id: "zh", label: "中文" },
  { id: "auto", label: "自动检测" },
  { id: "en", label: "英语" },
  { id: "ja", label: "日本語" },
  { id: "ko", label: "한국어" },
  { id: "yue", label: "粤语" },
];

export function normalizeLocalAsrRecognitionLanguage(value: string | null | undefined): LocalAsrRecognitionLanguage {
  const text = (value ?? "").trim();
  return LOCAL_ASR_RECOGNITION_LANGUAGES.find((language) => language.id === text)?.id ?? "zh";
}

// The known language codes of an engine's "recognition_languages"; null when it lists none.
export function parseRecognitionLanguages(value: unknown): LocalAsrRecognitionLanguage[] | null {
  if (!Array.isArray(value)) return null;
  const codes = LOCAL_ASR_RECOGNITION_LANGUAGES.map((language) => language.id).filter((id) => value.includes(id));
  return codes.length > 0 ? codes : null;
}

// Build-time environment of the front end.

export const DEFAULT_ASR_BASE_URL = "http://127.0.0.1:8741";

// An http or https URL without trailing slashes; anything else gives the default.
export function resolveAsrBaseUrl(configured: string | undefined): string {
  const text = configured?.trim() ?? "";
  if (text === "") return DEFAULT_ASR_BASE_URL;
  try {
    const url = new URL(text);
    if (url.protocol !== "http:" && url.protocol !== "https:") return DEFAULT_ASR_BASE_URL;
  } catch {
    return DEFAULT_ASR_BASE_URL;
  }
  return text.replace(/\/+$/, "");
}

export const asrBaseUrl = resolveAsrBaseUrl(import.meta.env.VITE_KERNO_ASR_BASE_URL as string | undefined);

export function asrHealthUrl(base: string = asrBaseUrl): string {
  return `${base.replace(/\/+$/, "")}/health`;
}

export function isDefaultBundledAsrTarget(): boolean {
  return asrBaseUrl === DEFAULT_ASR_BASE_URL;
}

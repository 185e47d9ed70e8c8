// Reading records whose keys arrive in either casing; a value of the wrong type counts as missing.

export type WireRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is WireRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function pick<T>(raw: WireRecord, keys: readonly string[], accept: (v: unknown) => v is T): T | undefined {
  for (const key of keys) {
    const value = raw[key];
    if (accept(value)) return value;
  }
  return undefined;
}

const isString = (v: unknown): v is string => typeof v === "string";
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";
const isNonBlank = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

export const pickString = (raw: WireRecord, ...keys: string[]) => pick(raw, keys, isString);
export const pickNonBlank = (raw: WireRecord, ...keys: string[]) => pick(raw, keys, isNonBlank);
export const pickNumber = (raw: WireRecord, ...keys: string[]) => pick(raw, keys, isFiniteNumber);
export const pickBoolean = (raw: WireRecord, ...keys: string[]) => pick(raw, keys, isBoolean);

export function pickStringList(raw: WireRecord, ...keys: string[]): string[] | undefined {
  const list = pick(raw, keys, Array.isArray);
  return list?.filter(isString);
}

// Counts read by their camelCase key or its snake_case twin; finite numbers only, default 0.
export function pickCounts<K extends string>(raw: WireRecord, keys: readonly K[]): Record<K, number> {
  const counts = {} as Record<K, number>;
  for (const key of keys) counts[key] = pickNumber(raw, key, snakeCase(key)) ?? 0;
  return counts;
}

export function snakeCase(camel: string): string {
  return camel.replace(/[A-Z0-9]+/g, (m) => `_${m.toLowerCase()}`);
}

// An optional argument the caller left out travels as an explicit null.
export function orNull<T>(value: T | undefined | null): T | null {
  return value ?? null;
}

export function trimmedOrNull(value: string | undefined | null): string | null {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}

// The objects of a list answer; anything else reads as an empty list.
export function recordList(raw: unknown): WireRecord[] {
  return Array.isArray(raw) ? raw.filter(isRecord) : [];
}

// The key-store requests name a key slot; no slot means the default one.
export function apiKeySlot(apiKeyId: string | null | undefined): { apiKeyId: string | null } {
  return { apiKeyId: orNull(apiKeyId) };
}

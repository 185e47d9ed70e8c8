// The one module that speaks to the shell: commands, events and per-call channels.
import { hasLongArray, LONG_JSON_CHARS, parseJsonInSlices, stringifyInSlices } from "./jsonSlices";
import { yieldToPage } from "../utils/yieldToPage";
import { detectRuntime, pageToken, windowIpcHandler, withTokenQuery } from "./runtime";

export type InvokeArgs = Record<string, unknown>;
export type IpcEvent<T> = { event: string; payload: T };
export type EventHandler<T> = (event: IpcEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

type ShellMessage =
  | { kind: "event"; event: string; payload: unknown }
  | { kind: "channel"; id: number; payload: unknown };

export type KernoIpcGlobal = {
  dispatch: typeof dispatch;
  invoke: typeof invoke;
  listen: typeof listen;
  emit: typeof emit;
};

declare global {
  interface Window {
    __KERNO_IPC__?: KernoIpcGlobal;
  }
}

const eventHandlers = new Map<string, Set<EventHandler<unknown>>>();
const channels = new Map<number, Channel<never>>();
// Random start: under --serve every open tab shares the one event stream.
let nextChannelId = 1 + Math.floor(Math.random() * 0x3fffffff);

export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    channels.set(this.id, this as Channel<never>);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

// Channels travel as top-level arguments (they write themselves as {"__channel__": id}). A short
// request is written at once and sent in the same turn; a long list argument is written in slices
// (jsonSlices.ts), never through a replacer over its elements: one call per value made a long
// segment list's save several times dearer.
function encodeRequest(cmd: string, args: InvokeArgs): string[] | Promise<string[]> {
  return hasLongArray(args) ? stringifyInSlices({ cmd, args }) : [JSON.stringify({ cmd, args })];
}

export type InvokeOptions = {
  // A long answer is read in slices, with the page given a turn between them: for work in the
  // background (a save's re-read), where not holding the page matters more than the time to the
  // answer. Otherwise (opening a file) it is parsed at once.
  readInSlices?: boolean;
};

// Resolves with the envelope's value or throws its error unchanged.
async function settle<T>(reply: unknown, options: InvokeOptions): Promise<T> {
  const inSlices = options.readInSlices === true && typeof reply === "string" && reply.length > LONG_JSON_CHARS;
  const envelope: unknown = typeof reply === "string" ? (inSlices ? await parseJsonInSlices(reply) : JSON.parse(reply)) : reply;
  if (typeof envelope === "object" && envelope !== null && "ok" in envelope) {
    if (envelope.ok === true) return (envelope as { value?: T }).value as T;
    if (envelope.ok === false && "error" in envelope) throw envelope.error;
  }
  throw new Error(`malformed ipc reply: ${String(reply).slice(0, 200)}`);
}

// A long body (one written in slices) goes as a Blob: Chromium copies a string body on the page's
// thread (a 1.2 MB save held the page for hundreds of milliseconds), while a Blob made of Blobs
// refers to them as they are. Each part is encoded into its own Blob between turns of the page. A
// short body stays a string.
async function bodyOf(parts: string[]): Promise<string | Blob> {
  if (parts.length === 1) return parts[0];
  const pieces: Blob[] = [];
  for (const part of parts) {
    pieces.push(new Blob([part]));
    await yieldToPage();
  }
  return new Blob(pieces, { type: "application/json" });
}

// The answer is decoded piece by piece as it arrives: `response.text()` decodes the whole body in one
// task once it is in, which held the page for 70 to 190 ms with a 5,000-segment file's answer.
async function readText(response: Response): Promise<string> {
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const pieces: string[] = [];
  for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) pieces.push(decoder.decode(chunk.value, { stream: true }));
  pieces.push(decoder.decode());
  return pieces.join("");
}

async function postToBridge(parts: string[]): Promise<string> {
  const headers: Record<string, string> = { "content-type": "application/json" };
  const token = pageToken();
  if (token) headers["x-kerno-token"] = token;
  const body = await bodyOf(parts);
  const response = await fetch("/ipc", { method: "POST", headers, body, credentials: "omit" });
  const text = await readText(response);
  if (response.status !== 200) throw text;
  return text;
}

// The window's message handler takes a long call in slices, one message each, posted once the one
// before is taken; the shell puts them together (bridge/message_slices.hpp). Joining the text and
// posting it whole held the page for tens of milliseconds with a long save. A part longer than a
// slice is cut, never between the two halves of a surrogate pair (the shell reads each slice as
// UTF-8 on its own).
const WINDOW_SLICE_CHARS = 64 * 1024;
let nextSlicedCallId = 1 + Math.floor(Math.random() * 0x3fffffff);

const isHighSurrogate = (code: number): boolean => code >= 0xd800 && code <= 0xdbff;

// Parts that fit are posted as they are (short ones gathered): joining and re-cutting a long save's
// text into equal slices copied it whole on the page's thread.
function windowSlices(parts: string[]): string[] {
  const slices: string[] = [];
  let gathered: string[] = [];
  let length = 0;
  const flush = () => {
    if (gathered.length > 0) slices.push(gathered.length === 1 ? gathered[0] : gathered.join(""));
    gathered = [];
    length = 0;
  };
  for (let rest of parts) {
    if (length + rest.length > WINDOW_SLICE_CHARS) flush();
    while (rest.length > WINDOW_SLICE_CHARS) {
      let cut = WINDOW_SLICE_CHARS;
      if (isHighSurrogate(rest.charCodeAt(cut - 1))) cut -= 1;
      slices.push(rest.slice(0, cut));
      rest = rest.slice(cut);
    }
    gathered.push(rest);
    length += rest.length;
  }
  flush();
  return slices.length > 0 ? slices : [""];
}

async function postToWindow(parts: string[]): Promise<unknown> {
  const handler = windowIpcHandler()!;
  const slices = windowSlices(parts);
  if (slices.length === 1) return handler.postMessage(slices[0]);
  const id = nextSlicedCallId++;
  let reply: unknown = null;
  for (const [index, text] of slices.entries()) reply = await handler.postMessage(`\u0001slice ${id} ${index} ${slices.length}\n${text}`);
  return reply;
}

export async function invoke<T>(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const runtime = detectRuntime();
  if (runtime === "none") throw `Kerno shell bridge unavailable (command ${cmd})`;
  const encoded = encodeRequest(cmd, args);
  const parts = Array.isArray(encoded) ? encoded : await encoded;
  if (runtime === "window") return settle<T>(await postToWindow(parts), options);
  if (Object.values(args).some((value) => value instanceof Channel)) await openEventStream();
  return settle<T>(await postToBridge(parts), options);
}

// Entry point for messages from the shell (window: evaluated script; serve: the event stream).
export function dispatch(message: unknown): void {
  const m = (typeof message === "string" ? JSON.parse(message) : message) as ShellMessage;
  if (m.kind === "channel") {
    channels.get(m.id)?.onmessage(m.payload as never);
    return;
  }
  if (m.kind !== "event") return;
  for (const handler of [...(eventHandlers.get(m.event) ?? [])]) {
    try {
      handler({ event: m.event, payload: m.payload });
    } catch (error) {
      console.error(`[ipc] listener of ${m.event} failed`, error);
    }
  }
}

let eventStream: Promise<void> | undefined;

// Serve mode: events and channel messages arrive over one EventSource, opened on first need.
function openEventStream(): Promise<void> {
  eventStream ??= new Promise<void>((resolve, reject) => {
    const source = new EventSource(withTokenQuery("/events"));
    source.onmessage = (e: MessageEvent<string>) => dispatch(e.data);
    source.onopen = () => resolve();
    source.onerror = () => {
      if (source.readyState !== EventSource.CLOSED) return;
      eventStream = undefined;
      reject("Kerno event stream /events closed");
    };
  });
  return eventStream;
}

export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  if (detectRuntime() === "serve") await openEventStream();
  const entry: EventHandler<unknown> = (e) => handler(e as IpcEvent<T>);
  let handlers = eventHandlers.get(event);
  if (!handlers) eventHandlers.set(event, (handlers = new Set()));
  handlers.add(entry);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event });
  } catch (error) {
    handlers.delete(entry);
    throw error;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    handlers.delete(entry);
    await invoke<void>("plugin:event|unlisten", { event, eventId });
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

export function convertFileSrc(path: string): string {
  const encoded = encodeURIComponent(path);
  return detectRuntime() === "window" ? `asset://localhost/${encoded}` : withTokenQuery(`/asset/${encoded}`);
}

window.__KERNO_IPC__ = { dispatch, invoke, listen, emit };

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const WINDOW_URL = "kerno://localhost/index.html";
const SERVE_URL = "http://127.0.0.1:43117/?token=tok-1";

type Ipc = typeof import("./core");
let ipc: Ipc;

class FakeEventSource {
  static readonly CLOSED = 2;
  static instances: FakeEventSource[] = [];
  readyState = 0;
  onmessage: ((e: { data: string }) => void) | null = null;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.instances.push(this);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  deliver(message: unknown) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  refuse() {
    this.readyState = FakeEventSource.CLOSED;
    this.onerror?.();
  }
}

type Reply = { status?: number; text: string };
type Responder = (cmd: string, args: Record<string, unknown>) => Reply;
const okReply = (value: unknown): Reply => ({ text: JSON.stringify({ ok: true, value }) });

// Slices are put together as the shell does: in order, per call.
// A message is taken a turn after it is posted; the most messages under way at once are counted.
const SLICE_HEAD = /^\u0001slice (\d+) (\d+) (\d+)\n/;
const windowPosts = { underWay: 0, most: 0 };

function useWindow(respond: Responder) {
  jsdom.reconfigure({ url: WINDOW_URL });
  const open = new Map<string, string[]>();
  Object.assign(windowPosts, { underWay: 0, most: 0 });
  const postMessage = vi.fn(async (message: string) => {
    windowPosts.most = Math.max(windowPosts.most, ++windowPosts.underWay);
    await flush();
    windowPosts.underWay -= 1;
    let body = message;
    const head = SLICE_HEAD.exec(message);
    if (head) {
      const [, id, index, count] = head;
      const taken = open.get(id) ?? [];
      if (Number(index) !== taken.length) throw new Error("slice out of order");
      taken.push(message.slice(head[0].length));
      open.set(id, taken);
      if (taken.length < Number(count)) return "";
      open.delete(id);
      body = taken.join("");
    }
    const { cmd, args } = JSON.parse(body);
    return respond(cmd, args).text;
  });
  window.webkit = { messageHandlers: { ipc: { postMessage } } };
  return (n: number) => JSON.parse(postMessage.mock.calls[n][0]);
}

function useServe(respond: Responder, url = SERVE_URL) {
  jsdom.reconfigure({ url });
  const fetchMock = vi.fn(async (_input: string, init: RequestInit) => {
    const { cmd, args } = JSON.parse(typeof init.body === "string" ? init.body : await (init.body as Blob).text());
    const reply = respond(cmd, args);
    return { status: reply.status ?? 200, text: async () => reply.text };
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(async () => {
  jsdom.reconfigure({ url: "http://127.0.0.1:43117/" });
  sessionStorage.clear();
  FakeEventSource.instances = [];
  vi.stubGlobal("EventSource", FakeEventSource);
  vi.resetModules();
  ipc = await import("./core");
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.webkit;
});

describe("invoke", () => {
  const transports = [
    ["window", (r: Responder) => useWindow(r)],
    ["serve", (r: Responder) => useServe(r)],
  ] as const;

  describe.each(transports)("over the %s bridge", (_name, use) => {
    test.each([
      ["a value", JSON.stringify({ ok: true, value: { version: "1.0.0" } }), { resolves: { version: "1.0.0" } }],
      ["null", JSON.stringify({ ok: true, value: null }), { resolves: null }],
      ["a string error", JSON.stringify({ ok: false, error: "Command nope not found" }), { rejects: "Command nope not found" }],
      [
        "an object error",
        JSON.stringify({ ok: false, error: { code: "db", message: "数据库错误" } }),
        { rejects: { code: "db", message: "数据库错误" } },
      ],
    ])("settles %s from the envelope", async (_case, text, outcome) => {
      use(() => ({ text }));
      const call = ipc.invoke("app_build_info");
      if ("resolves" in outcome) await expect(call).resolves.toEqual(outcome.resolves);
      else await expect(call).rejects.toEqual(outcome.rejects);
    });

    test.each([["no ok flag", JSON.stringify({ value: 1 })], ["a failure without error", JSON.stringify({ ok: false })]])(
      "rejects a reply with %s as malformed",
      async (_case, text) => {
        use(() => ({ text }));
        await expect(ipc.invoke("app_version")).rejects.toThrow(/malformed ipc reply/);
      },
    );
  });

  test("the window bridge receives the command, its arguments and channels as JSON text", async () => {
    const sent = useWindow(() => okReply(null));
    const channel = new ipc.Channel<number>();
    await ipc.invoke("native_audio_load", { path: "/媒体/a.wav", onEvent: channel });
    await ipc.invoke("app_version");
    expect(sent(0)).toEqual({ cmd: "native_audio_load", args: { path: "/媒体/a.wav", onEvent: { __channel__: channel.id } } });
    expect(sent(1)).toEqual({ cmd: "app_version", args: {} });
  });

  test.each([
    [SERVE_URL, { "content-type": "application/json", "x-kerno-token": "tok-1" }],
    ["http://127.0.0.1:43117/", { "content-type": "application/json" }],
  ])("serve mode from %s posts to /ipc with the token when the page has one", async (url, headers) => {
    const fetchMock = useServe(() => okReply("1.0.0"), url);
    await expect(ipc.invoke("app_version", { a: 1 })).resolves.toBe("1.0.0");
    expect(fetchMock).toHaveBeenCalledWith("/ipc", {
      method: "POST",
      headers,
      body: JSON.stringify({ cmd: "app_version", args: { a: 1 } }),
      credentials: "omit",
    });
  });

  test.each(transports)("a long list goes out and comes back whole over the %s bridge", async (_name, use) => {
    const segments = Array.from({ length: 3000 }, (_, i) => ({ idx: i, text: `第${i}句,"]}\\` }));
    let sent: unknown = null;
    const transport = use((cmd, args) => {
      sent = { cmd, args };
      return okReply({ segments });
    });
    await expect(ipc.invoke("load_file", { fileId: "f", segments }, { readInSlices: true })).resolves.toEqual({ segments });
    expect(sent).toEqual({ cmd: "load_file", args: { fileId: "f", segments } });
    // Over --serve the long body goes as a JSON Blob.
    if ("mock" in transport) {
      const body = (transport.mock.calls[0][1] as RequestInit).body as Blob;
      expect(body).toBeInstanceOf(Blob);
      expect(body.type).toBe("application/json");
    }
  });

  test.each([
    { rows: "many short rows", length: 3000, text: (i: number) => `第${i}句`.repeat(20) },
    { rows: "rows longer than a slice", length: 300, text: (i: number) => `${i}` + "😀".repeat(500) },
    { rows: "a short list of long rows", length: 4, text: (i: number) => `${i}` + "😀".repeat(30_000) },
  ])("the window bridge takes a long call ($rows) in slices of at most 64 Ki characters, whole characters only, each posted once the one before is taken", async ({ length, text }) => {
    const segments = Array.from({ length }, (_, i) => ({ idx: i, text: text(i) }));
    let received: unknown = null;
    useWindow((_cmd, args) => {
      received = args.segments;
      return okReply(null);
    });
    const postMessage = window.webkit!.messageHandlers!.ipc!.postMessage as ReturnType<typeof vi.fn>;
    await ipc.invoke("file_save_segments", { fileId: "f", segments });
    const messages = postMessage.mock.calls.map(([m]) => m as string);
    expect(messages.length).toBeGreaterThan(1);
    for (const m of messages) {
      expect(m.length).toBeLessThanOrEqual(64 * 1024 + 64);
      expect(m).not.toMatch(/\p{Cs}/u);
    }
    expect(windowPosts.most).toBe(1);
    expect(received).toEqual(segments);
  });

  test("serve mode reads an answer that arrives in pieces split inside characters", async () => {
    jsdom.reconfigure({ url: SERVE_URL });
    const bytes = new TextEncoder().encode(JSON.stringify({ ok: true, value: "语段😀正文".repeat(50) }));
    // Pieces of 7 bytes: most end inside a three- or four-byte character.
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (let i = 0; i < bytes.length; i += 7) controller.enqueue(bytes.slice(i, i + 7));
        controller.close();
      },
    });
    vi.stubGlobal("fetch", vi.fn(async () => ({ status: 200, body, text: async () => "never read whole" })));
    await expect(ipc.invoke("app_version")).resolves.toBe("语段😀正文".repeat(50));
  });

  test("serve mode rejects a non-200 answer with the response text", async () => {
    useServe(() => ({ status: 403, text: "forbidden" }));
    await expect(ipc.invoke("app_version")).rejects.toBe("forbidden");
  });

  test("serve mode opens the event stream before sending a channel", async () => {
    const fetchMock = useServe(() => okReply(null));
    const call = ipc.invoke("native_audio_load", { onEvent: new ipc.Channel() });
    await flush();
    expect(fetchMock).not.toHaveBeenCalled();
    FakeEventSource.instances[0].open();
    await call;
    expect(fetchMock).toHaveBeenCalledOnce();
  });

  test("without a shell it rejects and sends nothing", async () => {
    jsdom.reconfigure({ url: "http://localhost:5173/" });
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    await expect(ipc.invoke("app_version")).rejects.toMatch(/app_version/);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("events", () => {
  function eventShell() {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const respond: Responder = (cmd, args) => {
      calls.push([cmd, args]);
      return okReply(cmd === "plugin:event|listen" ? 7 : null);
    };
    return { calls, respond };
  }

  test("listen registers with the shell and unlisten stops delivery once", async () => {
    const shell = eventShell();
    useWindow(shell.respond);
    const got: unknown[] = [];
    const other = vi.fn();
    const unlisten = await ipc.listen<{ n: number }>("kerno:ping", (e) => got.push(e));
    await ipc.listen("kerno:other", other);

    window.__KERNO_IPC__!.dispatch({ kind: "event", event: "kerno:ping", payload: { n: 1 } });
    await unlisten();
    await unlisten();
    ipc.dispatch({ kind: "event", event: "kerno:ping", payload: { n: 2 } });

    expect(got).toEqual([{ event: "kerno:ping", payload: { n: 1 } }]);
    expect(other).not.toHaveBeenCalled();
    expect(shell.calls).toEqual([
      ["plugin:event|listen", { event: "kerno:ping" }],
      ["plugin:event|listen", { event: "kerno:other" }],
      ["plugin:event|unlisten", { event: "kerno:ping", eventId: 7 }],
    ]);
  });

  test("every listener of an event gets it even when one throws", async () => {
    useWindow(eventShell().respond);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const second = vi.fn();
    await ipc.listen("kerno:ping", () => {
      throw new Error("boom");
    });
    await ipc.listen("kerno:ping", second);
    ipc.dispatch(JSON.stringify({ kind: "event", event: "kerno:ping", payload: "载荷" }));
    expect(second).toHaveBeenCalledWith({ event: "kerno:ping", payload: "载荷" });
  });

  test("a refused listen leaves no handler behind", async () => {
    useWindow(() => ({ text: JSON.stringify({ ok: false, error: "Command plugin:event|listen not allowed by ACL" }) }));
    const handler = vi.fn();
    await expect(ipc.listen("kerno:ping", handler)).rejects.toMatch(/not allowed/);
    ipc.dispatch({ kind: "event", event: "kerno:ping", payload: null });
    expect(handler).not.toHaveBeenCalled();
  });

  test("emit sends the event and its payload", async () => {
    const shell = eventShell();
    useServe(shell.respond);
    await ipc.emit("kerno:ping", { text: "你好" });
    expect(shell.calls).toEqual([["plugin:event|emit", { event: "kerno:ping", payload: { text: "你好" } }]]);
  });

  test("serve mode listens once the single /events stream is open and delivers its messages", async () => {
    useServe(eventShell().respond);
    const first = vi.fn();
    const second = vi.fn();
    const listening = Promise.all([ipc.listen("a", first), ipc.listen("b", second)]);
    await flush();
    expect(FakeEventSource.instances.map((s) => s.url)).toEqual(["/events?token=tok-1"]);
    const [stream] = FakeEventSource.instances;
    stream.open();
    await listening;
    stream.deliver({ kind: "event", event: "b", payload: [1, 2] });
    expect(second).toHaveBeenCalledWith({ event: "b", payload: [1, 2] });
    expect(first).not.toHaveBeenCalled();
  });

  test("serve mode rejects listen when the stream is refused and retries on the next listen", async () => {
    useServe(eventShell().respond);
    const refused = ipc.listen("a", vi.fn());
    await flush();
    FakeEventSource.instances[0].refuse();
    await expect(refused).rejects.toMatch(/event stream/);
    const retried = ipc.listen("a", vi.fn());
    await flush();
    expect(FakeEventSource.instances).toHaveLength(2);
    FakeEventSource.instances[1].open();
    await expect(retried).resolves.toBeTypeOf("function");
  });
});

describe("channels", () => {
  test.each([
    ["an object", (m: object) => m],
    ["JSON text", (m: object) => JSON.stringify(m)],
  ])("messages given as %s reach the channel with their id only", (_form, encode) => {
    const a = vi.fn();
    const b = new ipc.Channel<string>();
    b.onmessage = vi.fn();
    const channelA = new ipc.Channel<string>(a);
    ipc.dispatch(encode({ kind: "channel", id: channelA.id, payload: "ready" }));
    ipc.dispatch(encode({ kind: "channel", id: channelA.id + 1000, payload: "stray" }));
    expect(a).toHaveBeenCalledWith("ready");
    expect(b.onmessage).not.toHaveBeenCalled();
    expect(channelA.id).not.toBe(b.id);
  });
});

describe("convertFileSrc", () => {
  test.each([
    ["window", "asset://localhost/%2Fhome%2Fk%2F%E5%BD%95%E9%9F%B3%201.wav"],
    ["serve", "/asset/%2Fhome%2Fk%2F%E5%BD%95%E9%9F%B3%201.wav?token=tok-1"],
  ] as const)("in %s mode", (mode, expected) => {
    if (mode === "window") useWindow(() => okReply(null));
    else useServe(() => okReply(null));
    expect(ipc.convertFileSrc("/home/k/录音 1.wav")).toBe(expected);
  });
});

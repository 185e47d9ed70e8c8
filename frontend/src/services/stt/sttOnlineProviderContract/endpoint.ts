// The front end's rule for online endpoints: https to a public host, http only to this machine.

export const STT_ENDPOINT_REFUSED_MESSAGE = "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。";

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "::1", "[::1]"]);
const REFUSED_HOSTS = new Set(["metadata.google.internal", "0.0.0.0"]);

// Private ranges 10/8, 172.16/12, 192.168/16 and the link-local range 169.254/16 (cloud
// instance metadata lives there).
function isRefusedIpv4(host: string): boolean {
  const match = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!match) return false;
  const [a, b] = [Number(match[1]), Number(match[2])];
  return a === 10 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31) || (a === 169 && b === 254);
}

export function isAllowedSttOnlineEndpoint(raw: string): boolean {
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  const loopback = LOOPBACK_HOSTS.has(host);
  if (!loopback && (REFUSED_HOSTS.has(host) || isRefusedIpv4(host))) return false;
  if (url.protocol === "https:") return true;
  return url.protocol === "http:" && loopback;
}

export function assertValidEndpoint(raw: string | null | undefined): void {
  const text = (raw ?? "").trim();
  if (text !== "" && !isAllowedSttOnlineEndpoint(text)) throw new Error(STT_ENDPOINT_REFUSED_MESSAGE);
}

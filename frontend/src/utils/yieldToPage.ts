// Gives the page a turn (input, rendering) between the slices of a long job. A message-channel task is
// neither clamped nor throttled the way a zero-delay timer is; where the browser has
// `scheduler.yield`, the job also continues ahead of tasks queued meanwhile.
type YieldingScheduler = { yield?: () => Promise<void> };

export function yieldToPage(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: YieldingScheduler }).scheduler;
  if (typeof scheduler?.yield === "function") return scheduler.yield();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

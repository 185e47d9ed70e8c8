// Gives the page a turn (input, rendering, other tasks) between the slices of a long job: the job
// continues in a message-channel task, queued behind whatever is waiting, and neither clamped nor
// throttled the way a zero-delay timer is.
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

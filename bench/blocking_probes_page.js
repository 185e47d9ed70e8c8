// The blocking probes as they run inside the page (the browser benchmarks evaluate this file in the
// page; the window benchmarks put it in their page script): a message-channel ping-pong whose gaps
// are the longest stretches the main thread ran something else (a task, style, layout, paint), and
// an animation-frame loop whose gaps are the frame intervals the user sees. `startBlockingProbes()`
// returns the function that stops them and tells the longest of each.
/* eslint-disable */
function startBlockingProbes() {
  const channel = new MessageChannel();
  const block = { gaps: [], stop: false, last: performance.now() };
  channel.port1.onmessage = () => {
    const now = performance.now();
    block.gaps.push(now - block.last);
    block.last = now;
    if (!block.stop) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  const frames = { gaps: [], stop: false, last: performance.now() };
  const tick = (t) => {
    frames.gaps.push(t - frames.last);
    frames.last = t;
    if (!frames.stop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  // Reduced, not spread: a quiet page runs hundreds of thousands of ping-pong turns.
  const longest = (values) => values.reduce((m, v) => Math.max(m, v), 0);
  return () => {
    block.stop = frames.stop = true;
    const gaps = frames.gaps.slice(1);
    return { longestBlockMs: longest(block.gaps), longestFrameMs: longest(gaps), frames: gaps.length };
  };
}

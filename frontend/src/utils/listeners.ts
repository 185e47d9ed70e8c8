// A set of change listeners notified in registration order.
export type Listener = () => void;

export type ListenerSet = { add(listener: Listener): () => void; notify(): void };

export function createListenerSet(): ListenerSet {
  const listeners: Listener[] = [];
  return {
    add(listener) {
      listeners.push(listener);
      return () => {
        const at = listeners.lastIndexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    },
    notify() {
      for (const listener of [...listeners]) listener();
    },
  };
}
